/*
 * Opens source files for reading, builds a copy under a staging name, moves it onto its target and
 * can delete it again later, all through Win32 handles. OpenSource yields a File; CreateNew yields
 * a StagedCopy that the caller fills through CopyFrom or Contents and finishes with Place. A
 * staged copy destroyed before Place has succeeded tries to delete its own file. Place returns the
 * path and file identity by which RemoveCopy tells that copy from another file of the same name.
 * Failures the caller must know of are thrown as FileError.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/staging_name.hpp"

namespace vemra {

namespace {

// `length` counts wchar_t units and no terminator is needed. The first conversion measures, the
// second fills a string of that size. Zero length returns early because the system call rejects
// it. With no flags set, an unpaired surrogate is replaced instead of making the conversion fail.
std::string Utf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// The system's own text for an error, without its trailing line break.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer, so the
  // address of `text` is passed, cast to the buffer type. IGNORE_INSERTS is needed because there
  // are no arguments for placeholders such as %1.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 ? Utf8(text, static_cast<int>(length)) : std::string();
  // The buffer belongs to this function; when no message was found `text` is still null, which
  // LocalFree accepts.
  LocalFree(text);
  // The final period goes too, since the text ends a longer sentence: "Access is denied.\r\n"
  // becomes "Access is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

// A missing directory on the way counts the same as a missing file; Throw turns either into
// Reason::kNotFound.
bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// "cannot <verb> <path><tail>: <system message>"
[[noreturn]] void Throw(const char* verb, const Path& path, DWORD error, const char* tail = "") {
  // The error code comes in as a value because building this text makes further system calls,
  // which may replace the thread's last error.
  throw FileError(
      std::string("cannot ") + verb + " " + DisplayPath(path) + tail + ": " + SystemMessage(error),
      IsNotFound(error) ? FileError::Reason::kNotFound : FileError::Reason::kOther);
}

// Sole owner of a handle, which may be INVALID_HANDLE_VALUE, so callers can wrap the result of an
// open first and test valid() afterwards. The path is kept for error texts. The destructor ignores
// a failed close; Close() reports it.
class Handle {
 public:
  Handle(HANDLE handle, Path path) : handle_(handle), path_(std::move(path)) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  const Path& path() const { return path_; }

  void Close() {
    const HANDLE handle = handle_;
    // Cleared before closing, so that when Throw unwinds, the destructor does not close the same
    // value a second time; by then the system may have given it to another object.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) Throw("close", path_, GetLastError());
  }

 private:
  HANDLE handle_;
  Path path_;
};

// OPEN_EXISTING means this never creates a file. The raw result goes to the caller, who must test
// it and give it an owner.
HANDLE OpenHandle(const Path& path, DWORD access, DWORD share, DWORD flags = 0) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// An open for deletion fails with a sharing violation if another handle already has read, write or
// delete access that this open does not share.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Examine(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(handle, &info) != 0;
}

// The file index is unique only within one volume, hence the serial number beside it. The high
// half is widened before the shift, as shifting a 32-bit value by 32 is undefined: high 1 and low
// 2 give 0x100000002.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
}

// What an open handle is, when it is not a plain file on a disk; null when it is.
const char* NotRegular(HANDLE handle, const BY_HANDLE_FILE_INFORMATION* info) {
  // With a null `info` the handle's type alone is judged, so a directory then passes as null.
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return "a device";
    case FILE_TYPE_PIPE: return "a pipe";
    default: return "not a file on a disk";
  }
  if (info != nullptr && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "a directory";
  }
  return nullptr;
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// Names that Windows takes for a device rather than a file: the device
// namespace, and the reserved names in any directory and with any extension
// (COM1, AUX.dat, C:\data\nul.txt). Opening one could wait on the device.
bool NamesDevice(const Path& path) {
  const auto starts = [&](std::wstring_view prefix) {
    return path.size() >= prefix.size() &&
           EqualsIgnoringCase(path.substr(0, prefix.size()), prefix);
  };
  if (starts(L"\\\\.\\") || starts(L"//./") || starts(L"\\??\\")) return true;
  if (starts(L"\\\\?\\")) {
    // \\?\C:\... and \\?\UNC\... are long file paths; anything else is a device.
    const std::wstring_view rest = std::wstring_view(path).substr(4);
    // For \\?\C:\x the rest is C:\x, whose second character marks a drive; \\?\UNC\server\share
    // passes by its prefix. Paths let through here still face the reserved-name test below.
    const bool drive = rest.size() >= 2 && rest[1] == L':';
    if (!drive &&
        !EqualsIgnoringCase(rest.substr(0, std::min<std::size_t>(4, rest.size())), L"UNC\\")) {
      return true;
    }
  }
  std::wstring_view name = path;
  // The colon counts as a separator as well, so that C:NUL is reduced to NUL.
  if (const std::size_t cut = name.find_last_of(L"\\/:"); cut != std::wstring_view::npos) {
    name = name.substr(cut + 1);
  }
  // Cut at the first dot, not the last: nul.tar.gz leaves nul. Trailing spaces go next, so "NUL
  // .txt" is caught too.
  name = name.substr(0, name.find(L'.'));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  for (const wchar_t* reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (EqualsIgnoringCase(name, reserved)) return true;
  }
  // One digit from 1 to 9 must follow: COM1 and lpt9 are devices, while COM0 and COM10 are
  // ordinary names.
  if (name.size() == 4 && (EqualsIgnoringCase(name.substr(0, 3), L"COM") ||
                           EqualsIgnoringCase(name.substr(0, 3), L"LPT"))) {
    return name[3] >= L'1' && name[3] <= L'9';
  }
  return false;
}

// Reads and writes at explicit offsets, so calls do not depend on the handle's file position. The
// handles given to it are opened without FILE_FLAG_OVERLAPPED, so each transfer is finished when
// its call returns.
class Win32File final : public File {
 public:
  Win32File(HANDLE handle, const Path& path) : file_(handle, path) {}

  // Repeats until the buffer is full or the file ends, so a count below the buffer's size means
  // the end was reached, and 0 means `offset` is at or past it. CopyFrom relies on this to stop.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t total = 0;
    while (total < buffer.size()) {
      OVERLAPPED at = At(offset + total);
      DWORD got = 0;
      // The system call takes a 32-bit count. Without the cap of 1 GiB, a remainder of exactly 4
      // GiB would be cast to 0, and the read of nothing would look like the end of the file.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - total, 1u << 30));
      if (!ReadFile(file_.get(), buffer.data() + total, want, &got, &at)) {
        const DWORD error = GetLastError();
        // A read that starts at or past the end and carries an OVERLAPPED offset fails with this
        // error instead of succeeding with 0 bytes; both count as the end.
        if (error == ERROR_HANDLE_EOF) break;
        Throw("read", file_.path(), error);
      }
      if (got == 0) break;
      total += got;
    }
    return total;
  }

  // Writes in pieces of at most 1 GiB, advancing by what was really written. A failure part way
  // leaves the earlier pieces in the file; writing past the end extends it.
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      OVERLAPPED at = At(offset);
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(file_.get(), bytes.data(), want, &put, &at)) {
        Throw("write", file_.path(), GetLastError());
      }
      bytes = bytes.subspan(put);
      offset += put;
    }
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size)) {
      Throw("get the size of", file_.path(), GetLastError());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Examine(file_.get(), info)) Throw("examine", file_.path(), GetLastError());
    return IdentityOf(info);
  }

  void Close() override { file_.Close(); }

  // Lets the staged copy see whether the file is still open and delete it by its handle.
  Handle& handle() { return file_; }

 private:
  // Splits the offset into its 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1. The
  // other members stay zero, so there is no event.
  static OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  Handle file_;
};

// Marks an open file for deletion when its last handle closes: deleting by
// handle deletes exactly that file, whatever its name leads to meanwhile.
bool DeleteByHandle(HANDLE handle) {
  // The handle must have been opened with DELETE access.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Deletes `path` only while it is still the file `identity`.
void DeleteIfStill(const Path& path, FileIdentity identity) {
  // Identity is checked and deletion requested on the same handle, so the name cannot be switched
  // to another file in between. Failures are ignored, since this runs from a destructor.
  Handle file(OpenHandle(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS),
              path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file.valid() && Examine(file.get(), info) && IdentityOf(info) == identity) {
    DeleteByHandle(file.get());
  }
}

Path FullPath(const Path& path) {
  // Asked with no buffer, the call returns the size including the terminator; the second call
  // returns the length without it. For C:\a that is 5, then 4, so a length that reaches `size`
  // means the result did not fit.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) Throw("find the full path of", path, GetLastError());
  Path full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) Throw("find the full path of", path, GetLastError());
  full.resize(length);
  return full;
}

// Owns a file under its staging name until Place gives it the target's name. `placed_` decides
// whether the destructor leaves the file or deletes it.
class Win32StagedCopy final : public StagedCopy {
 public:
  Win32StagedCopy(HANDLE handle, Path staging, Path target)
      : file_(handle, staging), staging_(std::move(staging)), target_(std::move(target)) {
    // Taken while the handle is open, because the destructor and the result of Place need it after
    // the handle is closed.
    identity_ = file_.Identity();
  }
  ~Win32StagedCopy() override {
    if (placed_) return;
    // An open handle deletes exactly its file once `file_` closes after this body. A closed one
    // means Place failed after starting to close, so the file must be found again by name and
    // checked against its identity.
    if (file_.handle().valid()) {
      DeleteByHandle(file_.handle().get());
    } else {
      DeleteIfStill(staging_, identity_);
    }
  }
  Win32StagedCopy(const Win32StagedCopy&) = delete;
  Win32StagedCopy& operator=(const Win32StagedCopy&) = delete;

  File& Contents() override { return file_; }

  // Copies from `offset` to the source's end, to the same offsets here; bytes before `offset` are
  // left alone. From 0, a source of 2.5 MiB takes reads of 1, 1 and 0.5 MiB, then one of 0 that
  // ends the loop.
  void CopyFrom(File& source, std::uint64_t offset) override {
    std::vector<std::byte> buffer(std::size_t{1} << 20);
    for (;;) {
      const std::size_t got = source.ReadAt(offset, buffer);
      if (got == 0) return;
      file_.WriteAt(offset, std::span(buffer).first(got));
      offset += got;
    }
  }

  PlacedCopy Place() override {
    // Full now: the current directory may change before KillTemp.
    PlacedCopy placed{FullPath(target_), identity_};
    // Must come before the move: the handle does not share deletion, so renaming the file while it
    // is open would meet a sharing violation. Contents() is unusable from here on.
    file_.Close();
    // Replaces the name, a link included, never what it leads to.
    if (!MoveFileExW(staging_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD error = GetLastError();
      throw FileError("cannot move the copy " + DisplayPath(staging_) + " to " +
                      DisplayPath(target_) + ": " + SystemMessage(error));
    }
    // Set only after the move succeeded; any throw before this leaves the destructor to remove the
    // staging file.
    placed_ = true;
    return placed;
  }

 private:
  Win32File file_;
  Path staging_;
  Path target_;
  FileIdentity identity_;
  bool placed_ = false;
};

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenSource(const Path& path) override {
    // Tested by name before the open, because the open itself could wait on a device.
    if (NamesDevice(path)) {
      throw FileError("cannot open " + DisplayPath(path) +
                      " for reading: it names a device, not a regular file");
    }
    // Others may go on reading and writing the source while it is read: the
    // host's own acquisition may hold it open. A directory opens too, so that
    // it is refused as what it is.
    const HANDLE handle = OpenHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) Throw("open", path, GetLastError(), " for reading");
    // Owned from here on, so the throws below close the handle.
    auto file = std::make_unique<Win32File>(handle, path);
    BY_HANDLE_FILE_INFORMATION info{};
    // File information is asked for only on a disk handle; for a pipe or device, NotRegular gets
    // null and judges by type alone.
    const bool examined = GetFileType(handle) == FILE_TYPE_DISK && Examine(handle, info);
    if (const char* what = NotRegular(handle, examined ? &info : nullptr)) {
      throw FileError("cannot open " + DisplayPath(path) + " for reading: it is " + what +
                      ", not a regular file");
    }
    if (!examined) Throw("examine", path, GetLastError());
    return file;
  }

  // Compares identities, not spellings, so another hard link to the file counts as leading to it.
  // The first pass looks at the name itself, the second follows a link there. A name that cannot
  // be opened yields false.
  bool NameLeadsTo(const Path& name, File& file) override {
    const FileIdentity identity = file.Identity();
    for (const DWORD link : {DWORD{FILE_FLAG_OPEN_REPARSE_POINT}, DWORD{0}}) {
      Handle there(
          OpenHandle(name, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS | link),
          name);
      BY_HANDLE_FILE_INFORMATION info{};
      if (there.valid() && Examine(there.get(), info) && IdentityOf(info) == identity) {
        return true;
      }
    }
    return false;
  }

  // A new file gets what the directory gives; the copy is never read-only.
  std::unique_ptr<StagedCopy> CreateCopy(File& /*source*/, const Path& target) override {
    return CreateNew(target);
  }

  std::unique_ptr<StagedCopy> CreateNew(const Path& target) override {
    // Done first, so that a refused target leaves no staging file behind.
    RefuseUnlessReplaceable(target);
    for (int attempt = 0;; ++attempt) {
      Path staging = StagingNameFor(target);
      // CREATE_NEW fails if the name exists, so no existing file is overwritten. DELETE access is
      // what lets the destructor delete by handle; others may read the file meanwhile, but not
      // write, rename or delete it.
      const HANDLE handle =
          CreateFileW(staging.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a name already taken is retried: attempts 0 to 15 may go round again, and a
        // collision on attempt 16, the seventeenth try, is thrown.
        if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 16) {
          continue;
        }
        Throw("create the copy", staging, error);
      }
      return std::make_unique<Win32StagedCopy>(handle, staging, target);
    }
  }

  void RemoveCopy(const PlacedCopy& copy) override {
    // The name itself, not what a link there would lead to.
    Handle file(OpenHandle(copy.path, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS),
                copy.path);
    // If the copy is already gone, this carries Reason::kNotFound, which lets a caller tell that
    // case apart.
    if (!file.valid()) Throw("delete", copy.path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Examine(file.get(), info)) Throw("examine", copy.path, GetLastError());
    // The check and the deletion use one handle, so what was compared is what gets deleted.
    if (IdentityOf(info) != copy.identity ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      throw FileError("cannot delete " + DisplayPath(copy.path) +
                      ": the name now leads to another file, not the copy this translator "
                      "made; nothing was deleted");
    }
    if (!DeleteByHandle(file.get())) Throw("delete", copy.path, GetLastError());
    // The file goes when its last handle closes, so closing here instead of in the destructor lets
    // a failure be reported.
    file.Close();
  }

  // A file or a link at the target name is replaced; a directory or a device
  // is left alone.
  void RefuseUnlessReplaceable(const Path& target) override {
    if (NamesDevice(target)) {
      throw FileError("cannot make the copy " + DisplayPath(target) +
                      ": it names a device, not a regular file");
    }
    Handle there(OpenHandle(target, FILE_READ_ATTRIBUTES, kShareAll,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS),
                 target);
    // A missing target is free to use. Other open failures refuse nothing here either.
    if (!there.valid()) return;
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe or a device cannot always tell its file information.
    const bool on_disk = GetFileType(there.get()) == FILE_TYPE_DISK;
    if (on_disk && !Examine(there.get(), info)) Throw("examine", target, GetLastError());
    if (!on_disk) info.dwFileAttributes = 0;
    // Must precede NotRegular: a link to a directory carries the directory attribute as well and
    // would be refused as one.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return;
    if (const char* what = NotRegular(there.get(), &info)) {
      throw FileError("cannot make the copy " + DisplayPath(target) + ": it is " + what +
                      ", not a regular file");
    }
  }
};

}  // namespace

// An empty path is shown as a pair of quotes, so that an error text does not have a gap where the
// name belongs.
std::string DisplayPath(PathView path) {
  return path.empty() ? "\"\"" : Utf8(path.data(), static_cast<int>(path.size()));
}

namespace {
// At namespace scope, not a function-local static: it holds no state and is
// made when the module loads, so no thread that first used it keeps run-time
// state for it after the module is unloaded.
Win32FileSystem native_file_system;
}  // namespace

// Hands out the same object on each call; it stays owned by this module and must not be deleted.
FileSystem& NativeFileSystem() { return native_file_system; }

}  // namespace vemra
