#include "platform/win32/system_calls.hpp"

#include "platform/win32/ntdll.hpp"

namespace vemra {

namespace {

// Made when the module loads: nothing per thread, no lock on first use.
const Win32Calls real_calls{
    NtdllCall<decltype(Win32Calls::set_information_file)>("NtSetInformationFile"),
    GetFileInformationByHandleEx,
    OpenFileById,
    GetTokenInformation,
    Sleep,
};

const Win32Calls* calls_in_use = &real_calls;

}  // namespace

const Win32Calls& SystemCalls() { return *calls_in_use; }
const Win32Calls& RealSystemCalls() { return real_calls; }
void ReplaceSystemCalls(const Win32Calls* calls) {
  calls_in_use = calls != nullptr ? calls : &real_calls;
}

}  // namespace vemra
