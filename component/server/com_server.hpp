#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the COM headers build on its types.
#include <oaidl.h>

#include <span>

#include "component/component_descriptor.hpp"

// A generic in-process COM server driven by a ComponentDescriptor. A module's
// entry points forward here unchanged; everything they answer comes from the
// descriptor, the module's embedded type library and the object
// implementations the module names.
namespace vemra::server {

// The module's bookkeeping: two words of its writable data, zero when it is
// loaded, filled and read by this layer alone.
struct ModuleStorage {
  HMODULE module;        // set when the process attaches
  INIT_ONCE type_infos;  // the classes' default interfaces, loaded on first use
};
static_assert(sizeof(ModuleStorage) == 2 * sizeof(void*));

// Makes a new object whose IDispatch is served by `type_info` (the class's
// default interface) and queries it for `iid`.
using CreateObjectFn = HRESULT (*)(const component::ClassDescriptor& row, ITypeInfo* type_info,
                                   REFIID iid, void** object);

// How the module makes the objects of one class, found by the class's name.
struct ObjectImplementation {
  const char* class_name;
  CreateObjectFn create;
};

// Defined by the module: one row per class of its descriptor.
extern const std::span<const ObjectImplementation> kObjectImplementations;

BOOL ModuleMain(ModuleStorage& storage, HINSTANCE module, DWORD reason, void* reserved);
HRESULT GetClassObject(ModuleStorage& storage, const component::ComponentDescriptor& component,
                       REFCLSID clsid, REFIID iid, void** object);
HRESULT CanUnloadNow(const component::ComponentDescriptor& component);
HRESULT RegisterServer(ModuleStorage& storage, const component::ComponentDescriptor& component);
HRESULT UnregisterServer(ModuleStorage& storage, const component::ComponentDescriptor& component);

// Module-wide count of live objects, behind CanUnloadNow.
void ObjectCreated();
void ObjectDestroyed();

GUID ToGuid(const component::Guid& guid);

}  // namespace vemra::server
