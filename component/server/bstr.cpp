/*
 * Makes BSTRs from wide or UTF-8 text and reports failure as an HRESULT.
 */
#include "component/server/bstr.hpp"

namespace vemra::server {

HRESULT NewBstr(std::wstring_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // Empty text still gives a non-null BSTR of length 0, so null means that memory ran out.
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT NewBstrFromUtf8(std::string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const int length = static_cast<int>(text.size());
  // MultiByteToWideChar treats a length of 0 as an error, so empty text skips it.
  const int size =
      length == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  // SysAllocStringLen adds the terminator itself, so size leaves it out.
  BSTR made = SysAllocStringLen(nullptr, static_cast<UINT>(size));
  if (made == nullptr) return E_OUTOFMEMORY;
  if (size != 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, made, size);
  *out = made;
  return S_OK;
}

}  // namespace vemra::server
