// The module's entry points: each forwards unchanged to the server layer with
// the component's descriptor and the module's bookkeeping storage.
#include <olectl.h>

#include "component/server/com_server.hpp"
#include "component/translator_objects.hpp"

namespace {
constinit vemra::server::ModuleStorage g_storage{};
}

using vemra::component::kModuleComponent;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return vemra::server::ModuleMain(g_storage, module, reason, reserved);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return vemra::server::GetClassObject(g_storage, kModuleComponent, clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return vemra::server::CanUnloadNow(kModuleComponent); }

STDAPI DllRegisterServer() { return vemra::server::RegisterServer(g_storage, kModuleComponent); }

STDAPI DllUnregisterServer() {
  return vemra::server::UnregisterServer(g_storage, kModuleComponent);
}

// regsvr32 /i[:user] and /u /i[:user]: "user" registers for the calling user
// alone, without an administrator.
STDAPI DllInstall(BOOL install, LPCWSTR command_line) {
  return vemra::server::Install(g_storage, kModuleComponent, install, command_line);
}
