#pragma once

#include <string_view>

#include "component/server/com_server.hpp"

// Strings handed to a caller, who frees them with SysFreeString.
namespace vemra::server {

// E_POINTER for a null `out`, E_OUTOFMEMORY when the string cannot be made.
HRESULT NewBstr(std::wstring_view text, BSTR* out);
HRESULT NewBstrFromUtf8(std::string_view text, BSTR* out);

}  // namespace vemra::server
