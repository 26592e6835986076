// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Windows has no mode to set: a file is made private by an access list of its own that lets
// in the current user alone, given to a new file as it is made and put in place of an
// existing file's. The path must name a file on a disk of its own, not a device, a reparse
// point, a folder or a file in use.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "cli/quoted.h"
#include "files/private_file.h"
#include "files/win32_text.h"

namespace files {
namespace {

constexpr const char* linkRefusal =
    "it is a link (a reparse point); give the path of a file of its own";
constexpr const char* deviceRefusal = "it is a device, not a regular file";

std::string systemError() { return win32::systemMessage(GetLastError()); }

// The path as Windows resolves it; a device name such as "COM3" or "NUL" becomes \\.\COM3.
std::wstring fullPath(const std::string& path) { return win32::fullPath(win32::widened(path)); }

struct Identity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// What a full path opens now, through any link, looked at without reading or writing it: its
// kind (FILE_TYPE_DISK for a file or folder on a disk) and, for those, who it is.
struct Opened {
  DWORD type = FILE_TYPE_UNKNOWN;
  std::optional<Identity> identity;
  bool folder = false;
};

std::optional<Opened> openedAt(const std::wstring& full) {
  if (full.empty()) {
    return std::nullopt;
  }
  HANDLE handle =
      CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  Opened opened;
  opened.type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (opened.type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0) {
    opened.identity = identityOf(info);
    opened.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  CloseHandle(handle);
  return opened;
}

// The file a full path names, through any link; none for anything but a file on a disk.
std::optional<Identity> identityOf(const std::wstring& full) {
  const auto opened = openedAt(full);
  return opened ? opened->identity : std::nullopt;
}

// Whether what the path names is a device, decided by what it opens, not by how it is
// spelt: \\.\Z:\tmp\x.jsonl is a file. A name right in the device namespace (\\.\COM9,
// \\.\C:, \\?\PhysicalDrive0) is a device even when nothing opens there now or it opens as
// a disk; a file is in a folder on a disk, which the namespace root is not.
bool isDevice(const std::wstring& full) {
  if (const auto opened = openedAt(full); opened && opened->type != FILE_TYPE_DISK) {
    return true;
  }
  if (full.rfind(L"\\\\.\\", 0) != 0 && full.rfind(L"\\\\?\\", 0) != 0) {
    return false;
  }
  const auto folder = openedAt(full.substr(0, full.find_last_of(L'\\') + 1));
  return !folder || folder->type != FILE_TYPE_DISK || !folder->folder;
}

std::string identityKey(const Identity& identity) {
  return "id:" + std::to_string(identity.volume) + ":" + std::to_string(identity.indexHigh) + ":" +
         std::to_string(identity.indexLow);
}

// Whether the file is the one in use: by the identity the run holds, or by what its path
// names now.
bool isInUse(const Identity& file, const FileInUse& use) {
  if (!use.key.empty()) {
    return identityKey(file) == use.key;
  }
  return !use.path.empty() && identityOf(fullPath(use.path)) == file;
}

std::string inUseRefusal(const Identity& file, const std::vector<FileInUse>& inUse) {
  for (const FileInUse& use : inUse) {
    if (isInUse(file, use)) {
      return "it is " + use.what + (use.path.empty() ? "" : " (" + cli::shownPath(use.path) + ")");
    }
  }
  return "";
}

std::wstring lowered(std::wstring text) {
  for (wchar_t& unit : text) {
    unit = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(unit)));  // names ignore case
  }
  return text;
}

// Why the file there may not be written, told before it is opened. "" when nothing is there.
std::string refusalBefore(const std::wstring& full, const std::vector<FileInUse>& inUse) {
  if (isDevice(full)) {
    return deviceRefusal;
  }
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return "";
  }
  if (const auto identity = identityOf(full)) {
    if (std::string refusal = inUseRefusal(*identity, inUse); !refusal.empty()) {
      return refusal;
    }
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return linkRefusal;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "it is a folder, not a regular file";
  }
  return "";
}

// What `content` says of the file's first bytes; "" for an empty file. The file is read from
// its start and left at its start.
std::string contentRefusal(HANDLE handle, const ContentRefusal& content) {
  LARGE_INTEGER size{};
  if (!content || GetFileSizeEx(handle, &size) == 0 || size.QuadPart == 0) {
    return "";
  }
  std::string start(contentShown, '\0');
  DWORD got = 0;
  if (ReadFile(handle, start.data(), static_cast<DWORD>(start.size()), &got, nullptr) == 0) {
    return "it cannot be read: " + systemError();
  }
  start.resize(got);
  LARGE_INTEGER origin{};
  if (SetFilePointerEx(handle, origin, nullptr, FILE_BEGIN) == 0) {
    return systemError();
  }
  return content(start);
}

// An access list that lets the current user alone read, write and remove the file, inherited
// from nothing. Empty when the user cannot be told.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
      return;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool known =
        size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size) != 0;
    CloseHandle(token);
    if (!known) {
      return;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) == 0 ||
        AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                            sid) == 0 ||
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) == 0 ||
        SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) == 0 ||
        SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) == 0 ||
        SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0) {
      acl_.clear();
    }
  }
  [[nodiscard]] PACL acl() { return acl_.empty() ? nullptr : reinterpret_cast<PACL>(acl_.data()); }
  [[nodiscard]] SECURITY_ATTRIBUTES* attributes() {
    if (acl_.empty()) {
      return nullptr;
    }
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    return &attributes_;
  }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// Wine keeps a file's protection as its Unix mode, which an access list does not reach.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Puts the user's own access list in place of whatever the file had.
std::string makePrivate(HANDLE handle, OwnerOnly& owner) {
  if (owner.acl() == nullptr) {
    return "it cannot be made private: the current user is not known";
  }
  if (underWine()) {
    return "";  // Wine turns a list put on an existing file into a wider Unix mode (0775)
  }
  const DWORD error = SetSecurityInfo(
      handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, owner.acl(), nullptr);
  return error == ERROR_SUCCESS
             ? ""
             : "it cannot be made private (an access list for this user alone): " +
                   win32::systemMessage(error);
}

// Makes the file opened ready to write, or says why it is not one to write.
std::string prepare(HANDLE handle, const std::vector<FileInUse>& inUse,
                    const ContentRefusal& content, bool keep, OwnerOnly& owner) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return deviceRefusal;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) {
    return systemError();
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return linkRefusal;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "it is a folder, not a regular file";
  }
  if (info.nNumberOfLinks > 1) {
    return "it has other names (" + std::to_string(info.nNumberOfLinks) +
           " hard links); give the path of a file of its own";
  }
  if (std::string refusal = inUseRefusal(identityOf(info), inUse); !refusal.empty()) {
    return refusal;
  }
  if (std::string refusal = contentRefusal(handle, content); !refusal.empty()) {
    return refusal;
  }
  if (keep) {
    return "";  // made private by the caller, once it has read the file
  }
  if (std::string refusal = makePrivate(handle, owner); !refusal.empty()) {
    return refusal;
  }
  if (SetEndOfFile(handle) == 0) {
    return systemError();
  }
  return "";
}

}  // namespace

std::string readRegularFile(const std::string& path, std::string& text, std::string* key) {
  const std::wstring full = fullPath(path);
  if (full.empty()) {
    return "it cannot be read: " + systemError();
  }
  // A device is never opened to be read: a COM port would wait for bytes for good.
  if (isDevice(full)) {
    return deviceRefusal;
  }
  HANDLE handle = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return "it cannot be read: " + systemError();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::string refusal;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    refusal = deviceRefusal;
  } else if (GetFileInformationByHandle(handle, &info) == 0) {
    refusal = "it cannot be read: " + systemError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refusal = "it is a folder, not a regular file";
  } else if (key != nullptr) {
    *key = identityKey(identityOf(info));
  }
  text.clear();
  char block[4096];
  DWORD got = 0;
  while (refusal.empty()) {
    if (ReadFile(handle, block, sizeof block, &got, nullptr) == 0) {
      refusal = "it cannot be read: " + systemError();
    } else if (got == 0) {
      break;
    } else {
      text.append(block, got);
    }
  }
  CloseHandle(handle);
  return refusal;
}

std::string fileKey(const std::string& path) {
  const std::wstring full = fullPath(path);
  if (const auto identity = identityOf(full)) {
    return identityKey(*identity);
  }
  // Not there yet: the folder it would be made in, by identity, and its name there, so that
  // Z:\x, \\?\Z:\x and \\.\Z:\x are one file. A name right in the device namespace
  // (\\.\COM9) is in no folder.
  const std::size_t slash = full.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? L"" : full.substr(0, slash + 1);
  if (!folder.empty() && slash + 1 < full.size() && folder != L"\\\\.\\" && folder != L"\\\\?\\") {
    if (const auto opened = openedAt(folder); opened && opened->folder && opened->identity) {
      return "in:" + identityKey(*opened->identity) + "\\" +
             win32::narrowed(lowered(full.substr(slash + 1)));
    }
  }
  return "path:" + win32::narrowed(lowered(full.empty() ? win32::widened(path) : full));
}

std::string openFileKey(std::FILE* file) {
  auto* handle = file == nullptr ? INVALID_HANDLE_VALUE
                                 : reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
    return "";
  }
  return identityKey(identityOf(info));
}

std::string makePrivate(std::FILE* file) {
  auto* handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  OwnerOnly owner;
  return makePrivate(handle, owner);
}

std::string standardOutputKey() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info{};
  if (output == INVALID_HANDLE_VALUE || output == nullptr ||
      GetFileType(output) != FILE_TYPE_DISK || GetFileInformationByHandle(output, &info) == 0) {
    return "";
  }
  return identityKey(identityOf(info));
}

std::FILE* createPrivateFile(const std::string& path, const std::vector<FileInUse>& inUse,
                             std::string& error, const ContentRefusal& content,
                             PrivateOpening opening) {
  const bool keep = opening == PrivateOpening::keep;
  const std::wstring full = fullPath(path);
  if (full.empty()) {
    error = systemError();
    return nullptr;
  }
  error = refusalBefore(full, inUse);
  if (!error.empty()) {
    return nullptr;
  }
  // Opened at its start without emptying it, and not through a reparse point, so nothing is
  // lost until the file is known to be one to write.
  // A new file is private from its making; an existing one once it is known to be one to write.
  OwnerOnly owner;
  const DWORD access =
      GENERIC_WRITE | WRITE_DAC | READ_CONTROL | (keep || content ? GENERIC_READ : 0);
  HANDLE handle =
      CreateFileW(full.c_str(), access, FILE_SHARE_READ, owner.attributes(), OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError() == ERROR_SHARING_VIOLATION ? openElsewhere : systemError();
    return nullptr;
  }
  error = prepare(handle, inUse, content, keep, owner);
  if (!error.empty()) {
    CloseHandle(handle);
    return nullptr;
  }
  const int flags = keep ? _O_RDWR | _O_APPEND | _O_BINARY : _O_WRONLY | _O_BINARY;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    error = "cannot hand the file to the C library";
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, keep ? "a+b" : "wb");
  if (file == nullptr) {
    error = "cannot hand the file to the C library";
    _close(fd);
  }
  return file;
}

}  // namespace files
