#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the COM headers build on its types.
#include <oaidl.h>

#include "component/component_descriptor.hpp"

// A generic in-process COM server driven by a ComponentDescriptor. A module's
// entry points forward here unchanged; everything they answer comes from the
// descriptor, the object implementations its classes name and the module's
// embedded type library.
namespace vemra::component {

struct ObjectImplementation {
  // Makes a new object whose IDispatch is served by `type_info` (the class's
  // default interface) and queries it for `iid`.
  HRESULT (*create)(const ClassDescriptor& row, ITypeInfo* type_info, REFIID iid, void** object);
};

}  // namespace vemra::component

namespace vemra::server {

// The module's bookkeeping: three words of its writable data, zero when it is
// loaded, filled and read by this layer alone.
struct ModuleStorage {
  HMODULE module;        // set when the process attaches
  INIT_ONCE type_infos;  // the classes' default interfaces, loaded on first use
  INIT_ONCE pinned;      // the module held in the process, on the first class object
};
static_assert(sizeof(ModuleStorage) == 3 * sizeof(void*));

BOOL ModuleMain(ModuleStorage& storage, HINSTANCE module, DWORD reason, void* reserved);
HRESULT GetClassObject(ModuleStorage& storage, const component::ComponentDescriptor& component,
                       REFCLSID clsid, REFIID iid, void** object);
HRESULT CanUnloadNow(const component::ComponentDescriptor& component);
HRESULT RegisterServer(ModuleStorage& storage, const component::ComponentDescriptor& component);
HRESULT UnregisterServer(ModuleStorage& storage, const component::ComponentDescriptor& component);
// DllInstall: `command_line` "user" (in any case) registers or unregisters
// under HKEY_CURRENT_USER\Software\Classes, the type library too; empty or
// null does what DllRegisterServer or DllUnregisterServer does; anything
// else is E_INVALIDARG.
HRESULT Install(ModuleStorage& storage, const component::ComponentDescriptor& component,
                BOOL install, const wchar_t* command_line);

GUID ToGuid(const component::Guid& guid);

}  // namespace vemra::server
