/*
 * Turns Win32 error codes into UTF-8 text and throws them as file failures. The code is passed in,
 * so callers must fetch it before another call replaces it.
 */
#include "platform/win32/system_message.hpp"

#include "platform/file_failure.hpp"
#include "platform/wide_text.hpp"

namespace vemra {

std::string Utf8Of(std::wstring_view text) { return WideToUtf8(text); }

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast and the
  // LocalFree, which accepts null.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 ? Utf8Of(std::wstring_view(text, length)) : std::string();
  LocalFree(text);
  // "Access is denied." with its line break becomes "Access is denied", which can stand inside a
  // longer message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

void ThrowSystemFailure(const char* verb, PathView path, DWORD error, const std::string& tail) {
  const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  ThrowFileFailure(verb, path, SystemMessage(error),
                   missing ? FileError::Reason::kNotFound : FileError::Reason::kOther, tail);
}

}  // namespace vemra
