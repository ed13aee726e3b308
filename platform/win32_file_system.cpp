#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/file_system.hpp"

namespace vemra {

namespace {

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
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 ? Utf8(text, static_cast<int>(length)) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// "cannot <verb> <path><tail>: <system message>"
[[noreturn]] void Throw(const char* verb, const Path& path, DWORD error, const char* tail = "") {
  throw FileError(
      std::string("cannot ") + verb + " " + DisplayPath(path) + tail + ": " + SystemMessage(error),
      IsNotFound(error) ? FileError::Reason::kNotFound : FileError::Reason::kOther);
}

class Handle {
 public:
  Handle(HANDLE handle, Path path) : handle_(handle), path_(std::move(path)) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  const Path& path() const { return path_; }

  void Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) Throw("close", path_, GetLastError());
  }

 private:
  HANDLE handle_;
  Path path_;
};

HANDLE OpenHandle(const Path& path, DWORD access, DWORD share, DWORD flags = 0) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

class Win32File final : public File {
 public:
  Win32File(HANDLE handle, const Path& path) : file_(handle, path) {}

  std::size_t Read(std::span<std::byte> buffer) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!ReadFile(file_.get(), buffer.data(), want, &got, nullptr)) {
      Throw("read", file_.path(), GetLastError());
    }
    return got;
  }

  void Write(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(file_.get(), bytes.data(), want, &put, nullptr)) {
        Throw("write", file_.path(), GetLastError());
      }
      bytes = bytes.subspan(put);
    }
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size)) {
      Throw("get the size of", file_.path(), GetLastError());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  void Close() override { file_.Close(); }

 private:
  Handle file_;
};

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const Path& path) override {
    // Others may go on reading and writing the source while it is read: the
    // host's own acquisition may hold it open.
    const HANDLE handle = OpenHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE) Throw("open", path, GetLastError(), " for reading");
    return std::make_unique<Win32File>(handle, path);
  }

  std::unique_ptr<File> OpenForWriting(const Path& path) override {
    const HANDLE handle = OpenHandle(path, GENERIC_WRITE, FILE_SHARE_READ);
    if (handle == INVALID_HANDLE_VALUE) Throw("open", path, GetLastError(), " for writing");
    return std::make_unique<Win32File>(handle, path);
  }

  void Copy(const Path& from, const Path& to) override {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
      const DWORD error = GetLastError();
      throw FileError("cannot copy " + DisplayPath(from) + " to " + DisplayPath(to) + ": " +
                      SystemMessage(error));
    }
    // CopyFile carries the read-only attribute over; the copy must be writable.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        !SetFileAttributesW(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      Throw("make writable", to, GetLastError());
    }
  }

  void Remove(const Path& path) override {
    if (!DeleteFileW(path.c_str())) Throw("delete", path, GetLastError());
  }

  bool IsSameFile(const Path& first, const Path& second) override {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return Identify(first, a) && Identify(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  }

 private:
  static bool Identify(const Path& path, BY_HANDLE_FILE_INFORMATION& info) {
    Handle handle(OpenHandle(path, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_FLAG_BACKUP_SEMANTICS),
                  path);
    return handle.get() != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(handle.get(), &info) != 0;
  }
};

}  // namespace

std::string DisplayPath(PathView path) {
  return path.empty() ? "\"\"" : Utf8(path.data(), static_cast<int>(path.size()));
}

FileSystem& NativeFileSystem() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace vemra
