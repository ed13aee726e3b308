#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the COM headers build on its types.
#include <oleauto.h>

#include <cstddef>
#include <string>
#include <vector>

// Small owners for COM values in the Windows test programs.
namespace vemra::test {

// Releases a COM pointer at the end of a scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  // For out parameters: releases what is held first.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  BSTR* Out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  BSTR get() const { return b_; }
  bool is_null() const { return b_ == nullptr; }
  std::wstring text() const { return std::wstring(b_ == nullptr ? L"" : b_, SysStringLen(b_)); }

 private:
  BSTR b_ = nullptr;
};

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }
  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

inline std::string GuidText(const GUID& guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return Utf8(text);
}

// The directory of the running program, where the build puts Vemra.dll too.
inline std::wstring ProgramDirectory() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The bytes of a file, read as a host reads a copy: sharing everything, so
// that no translation is kept from replacing or deleting it meanwhile.
inline bool ReadShared(const std::wstring& path, std::vector<std::byte>& out) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  out.resize(ok ? static_cast<std::size_t>(size.QuadPart) : 0);
  DWORD read = 0;
  ok = ok && (out.empty() ||
              (::ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &read, nullptr) &&
               read == out.size()));
  CloseHandle(file);
  return ok;
}

// Calls one of the registration entry points of the Vemra.dll beside this
// program by name, then lets the module go. False, with what failed in
// `failure`, when it cannot be loaded or the call fails.
inline bool CallModule(const char* name, std::string& failure) {
  using EntryPoint = HRESULT(STDAPICALLTYPE*)();
  const std::wstring path = ProgramDirectory() + L"Vemra.dll";
  const HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    failure = "cannot load " + Utf8(path);
    return false;
  }
  const auto entry =
      reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  const bool ok = entry != nullptr && SUCCEEDED(entry());
  if (!ok) failure = std::string(name) + " of " + Utf8(path);
  FreeLibrary(module);
  return ok;
}

}  // namespace vemra::test
