#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <utility>

namespace vemra {

// Every file we open lets others read, write, rename and delete it: what
// we hold never blocks anyone, and every check is made on the handle.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one owner of a Win32 handle: closed when it goes, unless released or
// closed before. INVALID_HANDLE_VALUE (and null) own nothing.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() {
    if (Owns()) CloseHandle(handle_);
  }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      if (Owns()) CloseHandle(handle_);
      handle_ = other.release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  // Closes it now; false, with GetLastError, when the system would not.
  bool Close() {
    const HANDLE handle = release();
    return handle == INVALID_HANDLE_VALUE || handle == nullptr || CloseHandle(handle);
  }

 private:
  bool Owns() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace vemra
