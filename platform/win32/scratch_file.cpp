#include "platform/scratch_file.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/security.hpp"
#include "platform/win32/system_message.hpp"

namespace vemra {
namespace {

class ScratchFile final : public File {
 public:
  ScratchFile(HANDLE handle, Path path) : handle_(handle), path_(std::move(path)) {}
  ~ScratchFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t total = 0;
    while (total < buffer.size()) {
      Seek(offset + total, "read");
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - total, 1u << 30));
      if (!ReadFile(handle_, buffer.data() + total, want, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        ThrowSystemFailure("read", path_, error);
      }
      if (got == 0) break;
      total += got;
    }
    return total;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      Seek(offset, "write");
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(handle_, bytes.data(), want, &put, nullptr)) {
        ThrowSystemFailure("write", path_, GetLastError());
      }
      bytes = bytes.subspan(put);
      offset += put;
    }
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) {
      ThrowSystemFailure("get the size of", path_, GetLastError());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_, &info)) {
      ThrowSystemFailure("examine", path_, GetLastError());
    }
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 0};
  }

  void Close() override {
    if (!CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) {
      ThrowSystemFailure("close", path_, GetLastError());
    }
  }

 private:
  void Seek(std::uint64_t offset, const char* verb) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) {
      ThrowSystemFailure(verb, path_, GetLastError());
    }
  }

  HANDLE handle_;
  Path path_;
};

}  // namespace

std::unique_ptr<File> CreateScratchFile() {
  std::vector<wchar_t> folder(MAX_PATH + 1);
  const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) {
    ThrowSystemFailure("find the folder for temporary files", Path(), GetLastError());
  }
  const Path base(folder.data(), length);
  static std::atomic<unsigned> counter{0};
  const std::vector<std::byte> user = ActingUser(base, "create a temporary file in");
  OwnerOnlySecurity security(base, user);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
  for (int attempt = 1;; ++attempt) {
    const Path name = base + L"vemra-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter) +
                      L".tmp";
    // Shared with nobody, and deleted by the system when the handle closes.
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, &attributes, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return std::make_unique<ScratchFile>(handle, name);
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 16) {
      ThrowSystemFailure("create a temporary file in", base, error);
    }
  }
}

}  // namespace vemra
