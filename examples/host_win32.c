/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/*
 * A complete small host for the Tq4715 plug-in on Windows: it loads the DLL, gives it a COM
 * port channel and reads or writes a card. Copy it and adapt; MinGW and MSVC both take it.
 *   i686-w64-mingw32-gcc -std=c99 -Iplugin -o host_win32.exe examples/host_win32.c
 *   cl /Iplugin examples\host_win32.c
 *   host_win32 Tq4715.dll COM3 read 23                  prints "track2|track3"
 *   host_win32 Tq4715.dll COM3 write 23 "1234|5678"
 *
 * The plug-in never touches the port: every byte goes through the five functions below, which
 * it calls during readCard and writeCard, from open to close.
 */
#define _CRT_SECURE_NO_WARNINGS /* MSVC: sprintf and sscanf are used with care here */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "device_record.h"

enum {
  timeoutUnitMs = 1000,  /* the plug-in waits "10" for each byte: 10 s, time to swipe */
  transactionMs = 30000, /* a whole read or write ends after this, however busy the line */
  bufferSize = 200       /* what readCard may fill */
};

/* The channel handle: what the five functions share. One transaction at a time. */
typedef struct Port {
  WCHAR path[32]; /* \\.\COMn: the only spelling that also reaches COM10 and above */
  HANDLE file;
  DCB saved; /* the port's settings before open, put back at close */
  COMMTIMEOUTS savedTimeouts;
  DWORD start; /* GetTickCount at open; the difference survives its wrap-around */
  DWORD error; /* GetLastError of a failed open, for the message */
} Port;

/* Milliseconds left of the transaction, 0 once it is over. */
static DWORD leftMs(const Port* port) {
  DWORD elapsed = GetTickCount() - port->start;
  return elapsed < transactionMs ? transactionMs - elapsed : 0;
}

/* A failed open: the reason kept for the message, the port left closed. */
static int32_t refuse(Port* port) {
  port->error = GetLastError();
  if (port->file != INVALID_HANDLE_VALUE) {
    CloseHandle(port->file);
  }
  port->file = INVALID_HANDLE_VALUE;
  return -1;
}

/* open: take the port for ourselves (no sharing), 9600 baud 8N1 without flow control, and
 * drop bytes that arrived before us. */
static int32_t TQ_ABI portOpen(void* handle, int32_t mode) {
  Port* port = (Port*)handle;
  (void)mode; /* always 0 */
  port->file =
      CreateFileW(port->path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  port->saved.DCBlength = sizeof port->saved;
  if (port->file == INVALID_HANDLE_VALUE || !GetCommState(port->file, &port->saved) ||
      !GetCommTimeouts(port->file, &port->savedTimeouts)) {
    return refuse(port);
  }
  DCB dcb = port->saved;
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = dcb.fInX = dcb.fAbortOnError = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  if (!SetCommState(port->file, &dcb)) {
    return refuse(port);
  }
  PurgeComm(port->file, PURGE_RXCLEAR); /* stale input would be taken for the card's answer */
  port->start = GetTickCount();
  return 0;
}

static int32_t TQ_ABI portClose(void* handle) {
  Port* port = (Port*)handle;
  SetCommState(port->file, &port->saved);
  SetCommTimeouts(port->file, &port->savedTimeouts);
  CloseHandle(port->file);
  port->file = INVALID_HANDLE_VALUE;
  return 0;
}

/* Bounds the next ReadFile or WriteFile to ms, never past the transaction's end. */
static BOOL limitTo(const Port* port, DWORD ms) {
  COMMTIMEOUTS timeouts = {0, 0, 0, 0, 0};
  DWORD left = leftMs(port);
  timeouts.ReadTotalTimeoutConstant = ms < left ? ms : left;
  timeouts.WriteTotalTimeoutConstant = left;
  return left > 0 && SetCommTimeouts(port->file, &timeouts);
}

/* read: wait up to timeout units for bytes; 0 on timeout, -1 on failure or past the end.
 * The plug-in reads on as long as bytes come, so only the deadline bounds a noisy line. */
static int32_t TQ_ABI portRead(void* handle, void* bytes, int32_t count, int32_t timeout) {
  Port* port = (Port*)handle;
  DWORD got = 0;
  if (!limitTo(port, (DWORD)timeout * timeoutUnitMs) ||
      !ReadFile(port->file, bytes, (DWORD)count, &got, NULL)) {
    return -1;
  }
  return (int32_t)got;
}

/* write: all the bytes, or -1. */
static int32_t TQ_ABI portWrite(void* handle, const void* bytes, int32_t count) {
  Port* port = (Port*)handle;
  DWORD sent = 0;
  if (!limitTo(port, transactionMs) || !WriteFile(port->file, bytes, (DWORD)count, &sent, NULL) ||
      sent != (DWORD)count) {
    return -1;
  }
  return count;
}

static int32_t TQ_ABI portPurge(void* handle) {
  return PurgeComm(((Port*)handle)->file, PURGE_RXCLEAR) ? 0 : -1;
}

static const ChannelOps portOps = {portOpen, portClose, portRead, portWrite, portPurge};

static const char* resultName(int16_t result) {
  static const char* const names[] = {"errUnavailable", "errNoAnswer",    "errOverflow",
                                      "errReadFailed",  "errNoSeparator", "errWriteFailed"};
  return result >= -6 && result <= -1 ? names[-result - 1] : "an unknown result code";
}

static const char usage[] =
    "usage: host_win32 MODULE COMn read 2|3|23\n"
    "       host_win32 MODULE COMn write 2|3|23 TEXT   (TEXT for 23: TRACK2|TRACK3)\n";

int main(int argc, char** argv) {
  int reading = argc == 5 && strcmp(argv[3], "read") == 0;
  const char* name = argc >= 5 ? argv[4] : "";
  int16_t track = strcmp(name, "2") == 0 ? 2 : strcmp(name, "3") == 0 ? 3 : 23;
  unsigned comNumber = 0;
  char rest = 0;
  if ((!reading && !(argc == 6 && strcmp(argv[3], "write") == 0)) ||
      (track == 23 && strcmp(name, "23") != 0) ||
      sscanf(argv[2], "%*1[Cc]%*1[Oo]%*1[Mm]%u%c", &comNumber, &rest) != 1 || comNumber == 0) {
    fputs(usage, stderr);
    return 2;
  }

  /* Load the DLL by its full path, never through the search order (which includes the current
   * folder), and resolve its one export. */
  WCHAR given[MAX_PATH], full[MAX_PATH];
  HMODULE module = NULL;
  if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, given, MAX_PATH) > 0) {
    DWORD length = GetFullPathNameW(given, MAX_PATH, full, NULL);
    module = length > 0 && length < MAX_PATH ? LoadLibraryW(full) : NULL;
  }
  if (module == NULL) {
    fprintf(stderr, "host_win32: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  /* GetProcAddress's generic function type, cast to the export's own */
  TqAddDeviceFn add = (TqAddDeviceFn)(void (*)(void))GetProcAddress(module, "addDevice");
  if (add == NULL) {
    fprintf(stderr, "host_win32: %s has no addDevice\n", argv[1]);
    return 1;
  }
  static DeviceRecord* record; /* lives as long as the program: there is no release */
  record = add();              /* null when out of memory */
  if (record == NULL || strcmp(record->getName(), "msf") != 0) {
    fprintf(stderr, "host_win32: %s is not an msf plug-in\n", argv[1]);
    return 1;
  }
  Port port = {.file = INVALID_HANDLE_VALUE};
  char path[32];
  sprintf(path, "\\\\.\\COM%u", comNumber); /* 14 characters at most */
  MultiByteToWideChar(CP_ACP, 0, path, -1, port.path, 32);
  /* Fill slots 1 and 8 before the first read or write. */
  record->channel = &port;
  record->ops = &portOps;

  unsigned char buffer[bufferSize];
  int16_t result;
  if (reading) {
    result = record->readCard(record, buffer, track); /* >= 0: bytes stored, no NUL added */
    if (result >= 0) {
      fwrite(buffer, 1, (size_t)result, stdout);
      putchar('\n');
    }
  } else {
    result = record->writeCard(record, argv[5], track); /* writable: the plug-in lends a byte */
  }
  if (result < 0) {
    fprintf(stderr, "host_win32: %s %s: %s (%d)", argv[3], name, resultName(result), result);
    if (port.error != 0) {
      fprintf(stderr, ": cannot open %s (error %lu)", argv[2], port.error);
    }
    fputc('\n', stderr);
    return 1;
  }
  return 0;
}
