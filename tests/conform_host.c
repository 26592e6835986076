/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/*
 * A small host for testing msf-conform: it keeps every duty of a host on a real port, except
 * the one named by --without, so that the kit's row for that duty fails and every other row
 * passes. Linked against the C library and the plug-in loading only.
 *   conform_host [--without DUTY] MODULE PORT read TRACK
 *   conform_host [--without DUTY] MODULE PORT write TRACK TEXT
 * DUTY: flush, quiet, deadline, lock, whole-write, raw, purge, unit, signals, read-size,
 * alone (leave no process behind: without it, a process in a session of its own keeps the
 * port open for 100 s).
 */
#define _DEFAULT_SOURCE /* flock, cfmakeraw */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "device_record.h"

enum {
  transactionMs = 30000,
  quietMs = 10,
  quietMostMs = 250,
  sliceMs = 100,
  bufferSize = 200,
  leftForSeconds = 100
};

static const char* without = "";
static volatile sig_atomic_t interrupted;

static int keeps(const char* duty) { return strcmp(without, duty) != 0; }

typedef struct Port {
  const char* path;
  int fd;
  struct termios saved;
  long long deadline;
} Port;

static long long nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void onSignal(int number) { interrupted = number; }

/* poll's result for the events within waitMs: 0 when it passed, -1 past the deadline, on a
 * signal or a hang-up. */
static int waitFor(const Port* port, short events, long long waitMs) {
  const long long end = nowMs() + waitMs;
  for (;;) {
    const long long now = nowMs();
    if (interrupted || (keeps("deadline") && port->deadline <= now)) {
      return -1;
    }
    long long left = (keeps("deadline") && port->deadline < end ? port->deadline : end) - now;
    if (left <= 0) {
      return 0;
    }
    struct pollfd ready = {.fd = port->fd, .events = events};
    int polled = poll(&ready, 1, (int)(left < sliceMs ? left : sliceMs));
    if (polled > 0) {
      return ready.revents & events ? polled : -1;
    }
    if (polled < 0 && errno != EINTR) {
      return -1;
    }
  }
}

/* A process of its own session that holds the port open, and every descriptor it inherited
 * (output files, and whatever the host's own parent let through), for 100 s. */
static void leaveBehind(const char* path) {
  const int held = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (held >= 0 && fork() == 0) {
    setsid();
    sleep(leftForSeconds);
    _exit(0);
  }
  if (held >= 0) {
    close(held);
  }
}

static int32_t TQ_ABI portOpen(void* handle, int32_t mode) {
  Port* port = (Port*)handle;
  (void)mode;
  if (!keeps("alone")) {
    leaveBehind(port->path);
  }
  port->fd = open(port->path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port->fd < 0) {
    return -1;
  }
  if ((keeps("lock") &&
       (flock(port->fd, LOCK_EX | LOCK_NB) != 0 || ioctl(port->fd, TIOCEXCL) != 0)) ||
      tcgetattr(port->fd, &port->saved) != 0) {
    close(port->fd);
    return -1;
  }
  if (keeps("raw")) {
    struct termios raw = port->saved;
    cfmakeraw(&raw);
    raw.c_cflag = (raw.c_cflag | CLOCAL | CREAD) & ~(tcflag_t)(CSTOPB | CRTSCTS);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    tcsetattr(port->fd, TCSANOW, &raw);
  }
  if (keeps("flush")) {
    tcflush(port->fd, TCIFLUSH);
  }
  port->deadline = nowMs() + transactionMs;
  if (keeps("quiet")) {
    const long long most = nowMs() + quietMostMs;
    unsigned char dropped[64];
    while (nowMs() < most && waitFor(port, POLLIN, quietMs) > 0 &&
           read(port->fd, dropped, sizeof dropped) > 0) {
    }
  }
  return 0;
}

static int32_t TQ_ABI portClose(void* handle) {
  Port* port = (Port*)handle;
  tcsetattr(port->fd, TCSANOW, &port->saved);
  ioctl(port->fd, TIOCNXCL);
  close(port->fd);
  return 0;
}

static int32_t TQ_ABI portRead(void* handle, void* bytes, int32_t count, int32_t timeout) {
  Port* port = (Port*)handle;
  const long long unitMs = keeps("unit") ? 1000 : 1;
  int ready = waitFor(port, POLLIN, (long long)timeout * unitMs);
  if (ready <= 0) {
    return ready;
  }
  unsigned char two[2] = {0, 0};
  ssize_t got = read(port->fd, keeps("read-size") ? bytes : two, (size_t)count);
  if (!keeps("read-size") && got > 0) {
    memcpy(bytes, two, 2); /* one byte more than asked for */
  }
  return got < 0 ? -1 : (int32_t)got;
}

static int32_t TQ_ABI portWrite(void* handle, const void* bytes, int32_t count) {
  Port* port = (Port*)handle;
  const char* next = (const char*)bytes;
  size_t left = (size_t)count;
  while (left > 0) {
    ssize_t sent = write(port->fd, next, left);
    if (!keeps("whole-write")) {
      return sent < 0 ? -1 : (int32_t)sent;
    }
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

static int32_t TQ_ABI portPurge(void* handle) {
  return keeps("purge") ? tcflush(((Port*)handle)->fd, TCIFLUSH) : 0;
}

static const ChannelOps portOps = {portOpen, portClose, portRead, portWrite, portPurge};

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "--without") == 0) {
    without = argv[2];
    argc -= 2;
    argv += 2;
  }
  const int reading = argc == 5 && strcmp(argv[3], "read") == 0;
  if (!reading && !(argc == 6 && strcmp(argv[3], "write") == 0)) {
    fputs("usage: conform_host [--without DUTY] MODULE PORT read|write TRACK [TEXT]\n", stderr);
    return 2;
  }
  if (keeps("signals")) {
    struct sigaction stop;
    memset(&stop, 0, sizeof stop);
    stop.sa_handler = onSignal;
    sigaction(SIGINT, &stop, NULL);
    sigaction(SIGTERM, &stop, NULL);
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  TqAddDeviceFn add;
  *(void**)&add = module != NULL ? dlsym(module, "addDevice") : NULL;
  DeviceRecord* record = add != NULL ? add() : NULL;
  if (record == NULL) {
    fprintf(stderr, "conform_host: cannot load %s\n", argv[1]);
    return 1;
  }
  Port port = {.path = argv[2], .fd = -1};
  record->channel = &port;
  record->ops = &portOps;
  const int16_t track = (int16_t)(strcmp(argv[4], "2") == 0   ? 2
                                  : strcmp(argv[4], "3") == 0 ? 3
                                                              : 23);
  unsigned char buffer[bufferSize];
  const int16_t result =
      reading ? record->readCard(record, buffer, track) : record->writeCard(record, argv[5], track);
  if (result < 0) {
    fprintf(stderr, "conform_host: %s %s: result %d\n", argv[3], argv[4], result);
    return 1;
  }
  if (reading) {
    fwrite(buffer, 1, (size_t)result, stdout);
    putchar('\n');
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
