/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/*
 * One user at a time on a Windows COM port, the way msf-host and the example host take it, so
 * that any two of them keep each other off. Wine gives a COM port no sharing protection, so a
 * program opens the port, then takes a named mutex for it, and gives the port up when another
 * program holds that mutex. The mutex is named after the device the open handle reaches, not
 * the text given: COM7, com7 and \\.\COM7 are one port, and so are two COM names that Wine
 * maps to one terminal. Plain C99, to be copied beside a host's own sources.
 */
#ifndef TQ4715_SERIAL_PORT_USER_WIN32_H
#define TQ4715_SERIAL_PORT_USER_WIN32_H

#include <wchar.h>
#include <wctype.h>
#include <windows.h>

/* A conversion, written as C++ wants it when a C++ program includes this. */
#ifdef __cplusplus
#define TQ_PORT_AS(type, value) static_cast<type>(value)
#else
#define TQ_PORT_AS(type, value) ((type)(value))
#endif

/* The longest name a mutex can have, with its terminating null. */
enum { tqPortUserNameSize = MAX_PATH };

/* The device path of an open handle, which every spelling of the port reaches alike: the final
 * path (under Wine the terminal behind the port, \\?\Z:\dev\pts\3), or the kernel's name for it
 * (\Device\Serial0). Its length, 0 when the handle tells neither. */
static inline DWORD tqPortFinalPath(HANDLE handle, WCHAR* path, DWORD size) {
  const DWORD forms[2] = {VOLUME_NAME_DOS, VOLUME_NAME_NT};
  int form;
  for (form = 0; form < 2; ++form) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path, size, FILE_NAME_NORMALIZED | forms[form]);
    if (length > 0 && length < size) {
      return length;
    }
  }
  return 0;
}

/* The device a DOS device name stands for ("COM3:", C:\COM3 and \\?\COM3 all name
 * \Device\Serial2). Its length, 0 when the name is not one. */
static inline DWORD tqPortDosTarget(const WCHAR* device, WCHAR* target, DWORD size) {
  WCHAR full[MAX_PATH];
  const DWORD length = GetFullPathNameW(device, MAX_PATH, full, NULL);
  const WCHAR* name = full;
  if (length == 0 || length >= MAX_PATH) {
    return 0;
  }
  if (wcsncmp(name, L"\\\\.\\", 4) == 0 || wcsncmp(name, L"\\\\?\\", 4) == 0) {
    name += 4;
  }
  if (*name == L'\0' || wcschr(name, L'\\') != NULL || QueryDosDeviceW(name, target, size) == 0) {
    return 0;
  }
  return TQ_PORT_AS(DWORD, wcslen(target)); /* the first of the names it stands for */
}

/* The name of the mutex that stands for the user of the port open as handle, given as device,
 * in name (tqPortUserNameSize characters): 0 when made, -1 when it would be too long. */
static inline int tqPortUserName(HANDLE handle, const WCHAR* device, WCHAR* name) {
  static const WCHAR prefix[] = L"Global\\Tq4715 serial port ";
  const size_t prefixLength = sizeof prefix / sizeof prefix[0] - 1;
  WCHAR path[tqPortUserNameSize];
  const WCHAR* from = path;
  size_t length = prefixLength;
  if (tqPortFinalPath(handle, path, tqPortUserNameSize) == 0 &&
      tqPortDosTarget(device, path, tqPortUserNameSize) == 0) {
    from = device;
  }
  wmemcpy(name, prefix, prefixLength);
  for (; *from != L'\0'; ++from) {
    if (length + 1 >= tqPortUserNameSize) {
      return -1;
    }
    name[length++] = *from == L'\\' ? L'/' : TQ_PORT_AS(WCHAR, towupper(*from));
  }
  name[length] = L'\0';
  return 0;
}

#endif /* TQ4715_SERIAL_PORT_USER_WIN32_H */
