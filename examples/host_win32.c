/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/*
 * A complete small host for the Tq4715 plug-in on Windows: it loads the DLL, gives it a COM
 * port channel and reads or writes a card. Copy it, with port_user_win32.h beside it (installed
 * beside it; serial/ in the source tree), and adapt; MinGW and MSVC both take it, given the include
 * folder of the unpacked archive (PREFIX\include): i686-w64-mingw32-gcc -std=c99 -municode
 * -IPREFIX/include -o host_win32.exe host_win32.c cl /IPREFIX\include host_win32.c host_win32
 * Tq4715.dll COM3 read 23                  prints "track2|track3" host_win32 Tq4715.dll COM3 write
 * 23 "1234|5678"
 *
 * Its arguments come as UTF-16 (wmain; -municode tells MinGW so), so that a path any folder
 * name can hold reaches LoadLibraryW as typed: main's argv would be in the ANSI code page,
 * which cannot spell most of them. Paths have no length limit of the program's own.
 *
 * The plug-in never touches the port: every byte goes through the five functions below, which
 * it calls during readCard and writeCard, from open to close.
 */
#define _CRT_SECURE_NO_WARNINGS /* MSVC: strerror is used as C99 has it */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tq4715/device_record.h>
#include <wchar.h>
#include <windows.h>

#include "port_user_win32.h"

enum {
  timeoutUnitMs = 1000,  /* the plug-in waits "10" for each byte: 10 s, time to swipe */
  transactionMs = 30000, /* a whole read or write ends after this, however busy the line */
  bufferSize = 200,      /* what readCard may fill */
  quietMs = 10,          /* a quiet line: no byte for 10 ms, some byte times at 9600 baud */
  quietMostMs = 250,     /* the wait for a quiet line ends after this, even on a busy line */
  sliceMs = 100          /* how often a read looks for Ctrl-C and a line that has gone */
};

/* The channel handle: what the five functions share. One transaction at a time. */
typedef struct Port {
  WCHAR path[16]; /* \\.\COMn: the only spelling that also reaches COM10 and above */
  HANDLE file;
  DCB saved; /* the port's settings before open, put back at close */
  COMMTIMEOUTS savedTimeouts;
  DWORD start; /* GetTickCount at open; the difference survives its wrap-around */
  DWORD error; /* GetLastError of a failed open, for the message */
  HANDLE user; /* the port's named mutex while this program uses it */
} Port;

/* Ctrl-C, Ctrl-Break or the console closing: the pending read fails, so the plug-in closes the
 * port, which gives its settings back, and the program ends with the failure. */
static volatile LONG interrupted;

static BOOL WINAPI onControl(DWORD event) {
  (void)event;
  InterlockedExchange(&interrupted, 1);
  return TRUE;
}

/* One user at a time: Wine gives a COM port no sharing protection, so a mutex named after the
 * device the open port reaches stands for its user, named as msf-host names it
 * (port_user_win32.h). 0 when taken, -1 when in use. */
static int claim(Port* port) {
  WCHAR name[tqPortUserNameSize];
  if (tqPortUserName(port->file, port->path, name) != 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  port->user = CreateMutexW(NULL, FALSE, name);
  if (port->user == NULL) {
    return -1;
  }
  if (WaitForSingleObject(port->user, 0) == WAIT_TIMEOUT) {
    CloseHandle(port->user);
    port->user = NULL;
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return 0;
}

static void letGo(Port* port) {
  if (port->user != NULL) {
    ReleaseMutex(port->user);
    CloseHandle(port->user);
    port->user = NULL;
  }
}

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
  letGo(port);
  return -1;
}

static void awaitQuiet(const Port* port);

/* open: take the port for ourselves (no sharing), 9600 baud 8N1 without flow control, and
 * drop bytes that arrived before us. */
static int32_t TQ_ABI portOpen(void* handle, int32_t mode) {
  Port* port = (Port*)handle;
  (void)mode; /* always 0 */
  port->file =
      CreateFileW(port->path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  port->saved.DCBlength = sizeof port->saved;
  if (port->file == INVALID_HANDLE_VALUE || claim(port) != 0 ||
      !GetCommState(port->file, &port->saved) ||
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
  awaitQuiet(port);
  return 0;
}

static int32_t TQ_ABI portClose(void* handle) {
  Port* port = (Port*)handle;
  SetCommState(port->file, &port->saved);
  SetCommTimeouts(port->file, &port->savedTimeouts);
  CloseHandle(port->file);
  port->file = INVALID_HANDLE_VALUE;
  letGo(port);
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

/* After the flush at open: what still comes (a status the device sends late for an earlier
 * transaction) is no answer either. It is dropped until the line has been quiet a while. */
static void awaitQuiet(const Port* port) {
  const DWORD begun = GetTickCount();
  unsigned char dropped[64];
  DWORD got = 0;
  while (GetTickCount() - begun < quietMostMs && limitTo(port, quietMs) &&
         ReadFile(port->file, dropped, sizeof dropped, &got, NULL) && got > 0) {
  }
}

/* read: wait up to timeout units for bytes; 0 on timeout, -1 on failure or past the end.
 * The plug-in reads on as long as bytes come, so only the deadline bounds a noisy line. */
static int32_t TQ_ABI portRead(void* handle, void* bytes, int32_t count, int32_t timeout) {
  Port* port = (Port*)handle;
  const DWORD waitMs = (DWORD)timeout * timeoutUnitMs;
  const DWORD begun = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - begun;
    if (interrupted) {
      return -1;
    }
    if (spent >= waitMs) {
      return 0;
    }
    DWORD got = 0;
    DWORD errors = 0;
    if (!limitTo(port, waitMs - spent < sliceMs ? waitMs - spent : sliceMs) ||
        !ReadFile(port->file, bytes, (DWORD)count, &got, NULL)) {
      return -1;
    }
    if (got > 0) {
      return (int32_t)got;
    }
    /* A read that ends empty succeeds even on a line that has gone; the port's error state
     * tells (under Wine the device is not ready once its line is hung up). */
    if (!ClearCommError(port->file, &errors, NULL)) {
      return -1;
    }
  }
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

/* A plug-in whose record leaves null a slot this host calls: 1, with a message. */
static int refuseRecord(const char* module, const char* slot) {
  fprintf(stderr, "host_win32: not a device plug-in: the record of %s has no %s\n", module, slot);
  return 1;
}

static const char* resultName(int16_t result) {
  static const char* const names[] = {"errUnavailable", "errNoAnswer",    "errOverflow",
                                      "errReadFailed",  "errNoSeparator", "errWriteFailed"};
  return result >= -6 && result <= -1 ? names[-result - 1] : "an unknown result code";
}

/* Text as UTF-8, for the plug-in's data and the messages (a console shows what it can of it);
 * NULL when out of memory. The caller frees it. */
static char* utf8(const WCHAR* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* bytes = size > 0 ? (char*)malloc((size_t)size) : NULL;
  if (bytes != NULL && WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL) == 0) {
    bytes[0] = '\0';
  }
  return bytes;
}

/* \\.\COMn for "COMn" in any case, n from 1 to 99999999; 0 for anything else. */
static int portPath(const WCHAR* name, WCHAR path[16]) {
  static const WCHAR prefix[] = L"\\\\.\\COM";
  size_t at = 3, length = wcslen(prefix);
  unsigned long number = 0;
  if ((name[0] | 0x20) != L'c' || (name[1] | 0x20) != L'o' || (name[2] | 0x20) != L'm' ||
      name[3] == L'\0') {
    return 0;
  }
  memcpy(path, prefix, length * sizeof(WCHAR));
  for (; at < 11 && name[at] >= L'0' && name[at] <= L'9'; ++at) {
    number = number * 10 + (unsigned long)(name[at] - L'0');
    path[length++] = name[at];
  }
  path[length] = L'\0';
  return name[at] == L'\0' && number > 0;
}

/* The DLL by its full path, never through the search order (which includes the current
 * folder); NULL with *error set when it does not load. */
static HMODULE loadByFullPath(const WCHAR* given, DWORD* error) {
  DWORD size = GetFullPathNameW(given, 0, NULL, NULL);
  WCHAR* full = size > 0 ? (WCHAR*)malloc(size * sizeof(WCHAR)) : NULL;
  HMODULE module = NULL;
  *error = full != NULL ? 0 : GetLastError();
  if (full != NULL) {
    DWORD length = GetFullPathNameW(given, size, full, NULL);
    module = length > 0 && length < size ? LoadLibraryW(full) : NULL;
    *error = module != NULL ? 0 : GetLastError();
    free(full);
  }
  return module;
}

/* The data is delivered only once every byte of it has reached standard output: a full disk
 * or a closed pipe makes the run a failure, not a success with the data gone. Returns 0, or
 * 1 with a message. */
static int delivered(const unsigned char* data, size_t length) {
  if (fwrite(data, 1, length, stdout) != length || putchar('\n') == EOF || fflush(stdout) != 0) {
    fprintf(stderr, "host_win32: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}

static const char usage[] =
    "usage: host_win32 MODULE COMn read 2|3|23\n"
    "       host_win32 MODULE COMn write 2|3|23 TEXT   (TEXT for 23: TRACK2|TRACK3)\n";

int wmain(int argc, WCHAR** argv) {
  int reading = argc == 5 && wcscmp(argv[3], L"read") == 0;
  const WCHAR* name = argc >= 5 ? argv[4] : L"";
  int16_t track = wcscmp(name, L"2") == 0 ? 2 : wcscmp(name, L"3") == 0 ? 3 : 23;
  Port port = {.file = INVALID_HANDLE_VALUE};
  SetConsoleCtrlHandler(onControl, TRUE);
  if ((!reading && !(argc == 6 && wcscmp(argv[3], L"write") == 0)) ||
      (track == 23 && wcscmp(name, L"23") != 0) || !portPath(argv[2], port.path)) {
    fputs(usage, stderr);
    return 2;
  }
  const char* command = reading ? "read" : "write";
  char* moduleName = utf8(argv[1]);
  char* text = reading ? NULL : utf8(argv[5]); /* writable: the plug-in lends a byte of it */
  if (moduleName == NULL || (!reading && text == NULL)) {
    fputs("host_win32: out of memory\n", stderr);
    return 1;
  }

  /* Load the DLL and resolve its one export. */
  DWORD error = 0;
  HMODULE module = loadByFullPath(argv[1], &error);
  if (module == NULL) {
    fprintf(stderr, "host_win32: cannot load %s (error %lu%s)\n", moduleName, error,
            error != ERROR_BAD_EXE_FORMAT ? ""
            : sizeof(void*) == 8          ? ": a 32-bit DLL, or not a DLL at all"
                                          : ": a 64-bit DLL, or not a DLL at all");
    return 1;
  }
  /* GetProcAddress's generic function type, cast to the export's own */
  TqAddDeviceFn add = (TqAddDeviceFn)(void (*)(void))GetProcAddress(module, "addDevice");
  if (add == NULL) {
    fprintf(stderr, "host_win32: %s has no addDevice\n", moduleName);
    return 1;
  }
  static DeviceRecord* record; /* lives as long as the program: there is no release */
  record = add();              /* null when out of memory */
  if (record == NULL) {
    fprintf(stderr, "host_win32: addDevice of %s returned no record\n", moduleName);
    return 1;
  }
  /* Each slot is checked before it is called: a plug-in that leaves one null is refused by
   * name, not called through a null pointer. */
  if (record->getName == NULL) {
    return refuseRecord(moduleName, "getName");
  }
  const char* kind = record->getName();
  if (kind == NULL || strcmp(kind, "msf") != 0) {
    fprintf(stderr, "host_win32: wrong device kind: %s drives \"%s\", not \"msf\"\n", moduleName,
            kind != NULL ? kind : "");
    return 1;
  }
  if (reading ? record->readCard == NULL : record->writeCard == NULL) {
    return refuseRecord(moduleName, reading ? "readCard" : "writeCard");
  }
  /* Fill slots 1 and 8 before the first read or write. */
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
    result = record->writeCard(record, text, track);
  }
  if (result < 0) {
    fprintf(stderr, "host_win32: %s %d: %s (%d)", command, track, resultName(result), result);
    if (port.error != 0) {
      fprintf(stderr, ": cannot open COM%ls (error %lu)", port.path + 7, port.error);
    }
    fputc('\n', stderr);
    return 1;
  }
  if (fclose(stdout) != 0) { /* the last of the output, and its handle's own errors */
    fprintf(stderr, "host_win32: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  free(text);
  free(moduleName);
  return 0;
}
