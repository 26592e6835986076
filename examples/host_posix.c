/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/*
 * A complete small host for the Tq4715 plug-in on Linux and other POSIX systems: it loads the
 * module, gives it a serial-port channel and reads or writes a card. Copy it and adapt; with
 * the package installed (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig for a prefix of your own):
 *   cc $(pkg-config --cflags tq4715) -o host_posix host_posix.c $(pkg-config --libs tq4715)
 *   host_posix ./Tq4715.so /dev/ttyUSB0 read 23            prints "track2|track3"
 *   host_posix ./Tq4715.so /dev/ttyUSB0 write 23 '1234|5678'
 *
 * The plug-in never touches the port: every byte goes through the five functions below, which
 * it calls during readCard and writeCard, from open to close.
 */
#define _DEFAULT_SOURCE /* flock, cfmakeraw */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <tq4715/device_record.h>
#include <unistd.h>

enum {
  timeoutUnitMs = 1000,  /* the plug-in waits "10" for each byte: 10 s, time to swipe */
  transactionMs = 30000, /* a whole read or write ends after this, however busy the line */
  bufferSize = 200,      /* what readCard may fill */
  speed = B9600,         /* 8 data bits, no parity, 1 stop bit */
  quietMs = 10,          /* a quiet line: no byte for 10 ms, some byte times at 9600 baud */
  quietMostMs = 250,     /* the wait for a quiet line ends after this, even on a busy line */
  sliceMs = 100          /* how often a wait looks for SIGINT or SIGTERM */
};

/* The channel handle: what the five functions share. One transaction at a time. */
typedef struct Port {
  const char* path;
  int fd;
  struct termios saved; /* the port's settings before open, put back at close */
  long long deadline;   /* monotonic ms at which the transaction gives up */
  int error;            /* errno of a failed open, for the message */
} Port;

static long long nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* A failed open: the reason kept for the message, the port left closed. */
static int32_t refuse(Port* port) {
  port->error = errno == EWOULDBLOCK ? EBUSY : errno; /* locked: in use by another program */
  if (port->fd >= 0) {
    close(port->fd);
  }
  port->fd = -1;
  return -1;
}

static void awaitQuiet(const Port* port);

/* open: take the port for ourselves, make it raw and drop bytes that arrived before us. */
static int32_t TQ_ABI portOpen(void* handle, int32_t mode) {
  Port* port = (Port*)handle;
  (void)mode; /* always 0 */
  /* O_NONBLOCK: open returns at once instead of waiting for a carrier that a reader/writer
   * need not raise; kept afterwards, as poll does the waiting and no write blocks for long. */
  port->fd = open(port->path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port->fd < 0 || flock(port->fd, LOCK_EX | LOCK_NB) != 0 ||
      tcgetattr(port->fd, &port->saved) != 0) {
    return refuse(port);
  }
  struct termios raw = port->saved;
  cfmakeraw(&raw); /* 8 data bits, no parity, no echo or translation, no XON/XOFF output */
  raw.c_iflag &= ~(tcflag_t)IXOFF; /* nor XON/XOFF input */
  /* CLOCAL: the modem lines are ignored, carrier included; 1 stop bit; no RTS/CTS. */
  raw.c_cflag = (raw.c_cflag | CLOCAL | CREAD) & ~(tcflag_t)(CSTOPB | CRTSCTS);
  if (cfsetispeed(&raw, speed) != 0 || cfsetospeed(&raw, speed) != 0 ||
      tcsetattr(port->fd, TCSANOW, &raw) != 0) {
    return refuse(port);
  }
  tcflush(port->fd, TCIFLUSH); /* stale input would be taken for the card's answer */
  port->deadline = nowMs() + transactionMs;
  awaitQuiet(port);
  return 0;
}

static int32_t TQ_ABI portClose(void* handle) {
  Port* port = (Port*)handle;
  tcsetattr(port->fd, TCSANOW, &port->saved);
  close(port->fd); /* also releases the lock */
  port->fd = -1;
  return 0;
}

static volatile sig_atomic_t interrupted; /* SIGINT or SIGTERM came: the transaction fails */

static void onSignal(int number) { interrupted = number; }

/* Waits up to waitMs for the events, never past the transaction's deadline: poll's result,
 * or -1 once the deadline has passed or a signal came. It looks for a signal every sliceMs,
 * so one that lands just before poll still ends the wait promptly. */
static int waitFor(const Port* port, short events, long long waitMs) {
  const long long end = nowMs() + waitMs;
  for (;;) {
    const long long now = nowMs();
    if (interrupted || port->deadline <= now) {
      return -1;
    }
    long long left = (end < port->deadline ? end : port->deadline) - now;
    if (left <= 0) {
      return 0;
    }
    struct pollfd ready = {.fd = port->fd, .events = events};
    int polled = poll(&ready, 1, (int)(left < sliceMs ? left : sliceMs));
    if (polled > 0) {
      return ready.revents & events ? polled : -1; /* -1 also on a hang-up */
    }
    if (polled < 0 && errno != EINTR) {
      return -1;
    }
  }
}

/* After the flush at open: what still comes (a status the device sends late for an earlier
 * transaction) is no answer either. It is dropped until the line has been quiet a while. */
static void awaitQuiet(const Port* port) {
  const long long most = nowMs() + quietMostMs;
  unsigned char dropped[64];
  while (nowMs() < most && waitFor(port, POLLIN, quietMs) > 0 &&
         read(port->fd, dropped, sizeof dropped) > 0) {
  }
}

/* read: wait up to timeout units for bytes; 0 on timeout, -1 on failure or past the deadline.
 * The plug-in reads on as long as bytes come, so only the deadline bounds a noisy line. */
static int32_t TQ_ABI portRead(void* handle, void* bytes, int32_t count, int32_t timeout) {
  Port* port = (Port*)handle;
  int ready = waitFor(port, POLLIN, (long long)timeout * timeoutUnitMs);
  if (ready <= 0) {
    return ready;
  }
  ssize_t got = read(port->fd, bytes, (size_t)count);
  return got < 0 ? -1 : (int32_t)got;
}

/* write: all the bytes, or -1. */
static int32_t TQ_ABI portWrite(void* handle, const void* bytes, int32_t count) {
  Port* port = (Port*)handle;
  const char* next = (const char*)bytes;
  size_t left = (size_t)count;
  while (left > 0) {
    ssize_t sent = write(port->fd, next, left);
    if (sent > 0) {
      next += sent;
      left -= (size_t)sent;
    } else if ((sent < 0 && errno != EINTR && errno != EAGAIN) ||
               waitFor(port, POLLOUT, transactionMs) <= 0) {
      return -1;
    }
  }
  return count;
}

static int32_t TQ_ABI portPurge(void* handle) { return tcflush(((Port*)handle)->fd, TCIFLUSH); }

static const ChannelOps portOps = {portOpen, portClose, portRead, portWrite, portPurge};

/* A plug-in whose record leaves null a slot this host calls: 1, with a message. */
static int refuseRecord(const char* module, const char* slot) {
  fprintf(stderr, "host_posix: not a device plug-in: the record of %s has no %s\n", module, slot);
  return 1;
}

static const char* resultName(int16_t result) {
  static const char* const names[] = {"errUnavailable", "errNoAnswer",    "errOverflow",
                                      "errReadFailed",  "errNoSeparator", "errWriteFailed"};
  return result >= -6 && result <= -1 ? names[-result - 1] : "an unknown result code";
}

/* The data is delivered only once every byte of it has reached standard output: a full disk,
 * a closed pipe or a closed descriptor makes the run a failure, not a success with the data
 * gone. Returns 0, or 1 with a message. */
static int delivered(const unsigned char* data, size_t length) {
  if (fwrite(data, 1, length, stdout) != length || putchar('\n') == EOF || fflush(stdout) != 0) {
    fprintf(stderr, "host_posix: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}

static const char usage[] =
    "usage: host_posix MODULE PORT read 2|3|23\n"
    "       host_posix MODULE PORT write 2|3|23 TEXT   (TEXT for 23: TRACK2|TRACK3)\n";

int main(int argc, char** argv) {
  int reading = argc == 5 && strcmp(argv[3], "read") == 0;
  const char* name = argc >= 5 ? argv[4] : "";
  int16_t track = strcmp(name, "2") == 0 ? 2 : strcmp(name, "3") == 0 ? 3 : 23;
  if ((!reading && !(argc == 6 && strcmp(argv[3], "write") == 0)) ||
      (track == 23 && strcmp(name, "23") != 0)) {
    fputs(usage, stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN); /* a closed pipe is then a failed write, reported like any other */
  /* Ctrl-C or a stop request fails the pending read or write: the plug-in then closes the
   * port, which gives its settings back, and the program ends with the failure. */
  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = onSignal;
  sigaction(SIGINT, &stop, NULL);
  sigaction(SIGTERM, &stop, NULL);

  /* Load the module by path (a bare name would be searched for like a system library) and
   * resolve its one export. RTLD_NOW: fail here, not at the first call. */
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "host_posix: %s\n", dlerror());
    return 1;
  }
  TqAddDeviceFn add;
  *(void**)&add = dlsym(module, "addDevice"); /* how POSIX turns it into a function pointer */
  if (add == NULL) {
    fprintf(stderr, "host_posix: %s has no addDevice\n", argv[1]);
    return 1;
  }
  static DeviceRecord* record; /* lives as long as the program: there is no release */
  record = add();              /* null when out of memory */
  if (record == NULL) {
    fprintf(stderr, "host_posix: addDevice of %s returned no record\n", argv[1]);
    return 1;
  }
  /* Each slot is checked before it is called: a plug-in that leaves one null is refused by
   * name, not called through a null pointer. */
  if (record->getName == NULL) {
    return refuseRecord(argv[1], "getName");
  }
  const char* kind = record->getName();
  if (kind == NULL || strcmp(kind, "msf") != 0) {
    fprintf(stderr, "host_posix: wrong device kind: %s drives \"%s\", not \"msf\"\n", argv[1],
            kind != NULL ? kind : "");
    return 1;
  }
  if (reading ? record->readCard == NULL : record->writeCard == NULL) {
    return refuseRecord(argv[1], reading ? "readCard" : "writeCard");
  }
  /* Fill slots 1 and 8 before the first read or write. */
  Port port = {.path = argv[2], .fd = -1};
  record->channel = &port;
  record->ops = &portOps;

  unsigned char buffer[bufferSize];
  int16_t result;
  if (reading) {
    result = record->readCard(record, buffer, track); /* >= 0: bytes stored, no NUL added */
    if (result >= 0 && delivered(buffer, (size_t)result) != 0) {
      return 1;
    }
  } else {
    result = record->writeCard(record, argv[5], track); /* writable: the plug-in lends a byte */
  }
  if (result < 0) {
    fprintf(stderr, "host_posix: %s %s: %s (%d)%s%s\n", argv[3], name, resultName(result), result,
            port.error != 0 ? ": cannot open the port: " : "",
            port.error != 0 ? strerror(port.error) : "");
    return 1;
  }
  if (fclose(stdout) != 0) { /* the last of the output, and its descriptor's own errors */
    fprintf(stderr, "host_posix: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
