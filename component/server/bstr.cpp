/*
 * Copies wide text into a new BSTR; UTF-8 text is widened first, then takes the same path.
 */
#include "component/server/bstr.hpp"

#include <new>

#include "platform/wide_text.hpp"

namespace vemra::server {

HRESULT NewBstr(std::wstring_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // Empty text still gives a non-null BSTR, so null means failure.
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT NewBstrFromUtf8(std::string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    // The widened temporary lives until the copy is made.
    return NewBstr(Utf8ToWide(text), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vemra::server
