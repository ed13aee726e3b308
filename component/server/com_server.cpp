#include "component/server/com_server.hpp"

#include <olectl.h>

#include <atomic>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "component/registration.hpp"
#include "component/server/ref_counted.hpp"
#include "platform/wide_text.hpp"

#ifdef __GLIBCXX__
namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++'s own, for leak checkers; no header declares it
}
#endif

namespace vemra::server {
namespace {

using component::ClassDescriptor;
using component::ComponentDescriptor;

// The platform this module is built for.
constexpr const component::TargetPlatform& kTarget =
    sizeof(void*) == 8 ? component::kWin64 : component::kWin32;
constexpr SYSKIND kSysKind = static_cast<SYSKIND>(kTarget.syskind);
// The registry view of the other platform, where a module of the other
// bitness may register the same classes. 32-bit Windows has one view and
// ignores the flag.
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// Module-wide server locks, shared by every apartment.
std::atomic<long> g_locks{0};

// Runs `body`, turning any exception into a failure HRESULT: nothing may
// escape through a COM boundary.
template <class Body>
HRESULT Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

std::wstring Widen(const std::string& text) { return Utf8ToWide(text); }

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

std::wstring GuidText(const component::Guid& guid) { return Widen(component::ToString(guid)); }

HRESULT ModulePath(HMODULE module, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length < size) {
      buffer.resize(length);
      path = std::move(buffer);
      return S_OK;
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a longer buffer
  }
}

// The default interface of every class of the descriptor, in class order,
// loaded from the module's own type library.
struct TypeInfoTable {
  std::vector<ITypeInfo*> by_class;
};

struct LoadRequest {
  const ModuleStorage* storage;
  const ComponentDescriptor* component;
  HRESULT result;
};

// The type library embedded in the module, and the module's full path.
HRESULT LoadModuleLibrary(HMODULE module, std::wstring& path, ITypeLib** library) {
  const HRESULT hr = ModulePath(module, path);
  return FAILED(hr) ? hr : LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

HRESULT LoadTable(const ModuleStorage& storage, const ComponentDescriptor& component,
                  TypeInfoTable& table) {
  std::wstring path;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadModuleLibrary(storage.module, path, &library);
  if (FAILED(hr)) return hr;
  table.by_class.reserve(component.classes.size());
  for (const ClassDescriptor& row : component.classes) {
    ITypeInfo* info = nullptr;
    hr = library->GetTypeInfoOfGuid(ToGuid(row.iid), &info);
    if (FAILED(hr)) break;
    table.by_class.push_back(info);
  }
  library->Release();  // the descriptions keep their library loaded
  return hr;
}

void ReleaseTable(TypeInfoTable* table) {
  for (ITypeInfo* info : table->by_class) info->Release();
  delete table;
}

BOOL CALLBACK LoadTypeInfos(PINIT_ONCE, PVOID parameter, PVOID* context) {
  auto& request = *static_cast<LoadRequest*>(parameter);
  auto* table = new (std::nothrow) TypeInfoTable;
  if (table == nullptr) {
    request.result = E_OUTOFMEMORY;
    return FALSE;
  }
  request.result = Guarded([&] { return LoadTable(*request.storage, *request.component, *table); });
  if (FAILED(request.result)) {
    ReleaseTable(table);
    return FALSE;  // a later request tries again
  }
  *context = table;
  return TRUE;
}

HRESULT TypeInfoOf(ModuleStorage& storage, const ComponentDescriptor& component,
                   std::size_t class_index, ITypeInfo** info) {
  LoadRequest request{&storage, &component, S_OK};
  void* context = nullptr;
  if (!InitOnceExecuteOnce(&storage.type_infos, LoadTypeInfos, &request, &context)) {
    return FAILED(request.result) ? request.result : HRESULT_FROM_WIN32(GetLastError());
  }
  *info = static_cast<TypeInfoTable*>(context)->by_class[class_index];
  return S_OK;
}

// The C++ run time is linked into the module, and its start-up reserves
// memory for throwing exceptions when the heap is exhausted; it never gives
// it back by itself, so every unload of the module would leak it.
void ReleaseRunTimeReserve() {
#ifdef __GLIBCXX__
  __gnu_cxx::__freeres();
#endif
}

// At unload only; at process exit the memory goes with the process. Loaded
// once a class object was handed out, the module unloads only if its pin
// failed.
void ReleaseTypeInfos(ModuleStorage& storage) {
  BOOL pending = FALSE;
  void* context = nullptr;
  if (InitOnceBeginInitialize(&storage.type_infos, INIT_ONCE_CHECK_ONLY, &pending, &context) &&
      !pending && context != nullptr) {
    ReleaseTable(static_cast<TypeInfoTable*>(context));
  }
  InitOnceInitialize(&storage.type_infos);
}

// Once a class object was handed out the module stays in the process until
// it ends. The statically linked run time keeps per-load state that no
// unload gives back: the thread-local-storage slot of its exception handling
// (taken on the first throw) among them. A host that frees unused libraries
// between uses would lose one slot a reload, and a process has about a
// thousand.
BOOL CALLBACK PinModule(PINIT_ONCE, PVOID parameter, PVOID*) {
  HMODULE pinned = nullptr;
  return GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
      reinterpret_cast<LPCWSTR>(static_cast<ModuleStorage*>(parameter)->module), &pinned);
}

// A failed pin leaves the module unpinned, to be tried again on the next
// class object; the object is handed out all the same.
void Pin(ModuleStorage& storage) {
  InitOnceExecuteOnce(&storage.pinned, PinModule, &storage, nullptr);
}

// The class factory of one class of the descriptor: it makes the objects of
// the implementation that the class names.
class ClassFactory final : public RefCounted<IClassFactory> {
 public:
  ClassFactory(ModuleStorage& storage, const ComponentDescriptor& component,
               std::size_t class_index)
      : storage_(storage), component_(component), class_index_(class_index) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ITypeInfo* type_info = nullptr;
    const HRESULT hr = TypeInfoOf(storage_, component_, class_index_, &type_info);
    if (FAILED(hr)) return hr;
    const ClassDescriptor& row = component_.classes[class_index_];
    return row.implementation->create(row, type_info, iid, object);
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_locks;
      return S_OK;
    }
    // An unlock without a lock must not drive the count below zero.
    long locks = g_locks.load();
    while (locks > 0 && !g_locks.compare_exchange_weak(locks, locks - 1)) {
    }
    return S_OK;
  }

 private:
  bool Answers(REFIID iid) const override { return IsEqualIID(iid, IID_IClassFactory); }

  ModuleStorage& storage_;
  const ComponentDescriptor& component_;
  std::size_t class_index_;
};

HRESULT Win32Result(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT SetString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY handle = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return Win32Result(status);
  status = RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return Win32Result(status);
}

// A key that is already gone counts as removed.
HRESULT DeleteTree(const std::wstring& key) {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : Win32Result(status);
}

bool KeyExists(const std::wstring& key, REGSAM view = 0) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

HRESULT Register(ModuleStorage& storage, const ComponentDescriptor& component) {
  // Registering the library also enters its dual interfaces with the
  // platform's type-library marshaller.
  std::wstring path;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadModuleLibrary(storage.module, path, &library);
  if (FAILED(hr)) return hr;
  std::wstring help_directory = Widen(component.help_directory);
  hr = RegisterTypeLib(library, path.data(),
                       help_directory.empty() ? nullptr : help_directory.data());
  library->Release();
  if (FAILED(hr)) return hr;

  for (const component::RegistryEntry& entry :
       component::ClassRegistryEntries(component, Narrow(path))) {
    hr = SetString(Widen(entry.key), Widen(entry.name), Widen(entry.value));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT Unregister(const ComponentDescriptor& component) {
  HRESULT first_failure = S_OK;
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
  };
  for (const ClassDescriptor& row : component.classes) {
    const std::wstring clsid_key = L"CLSID\\" + GuidText(row.clsid);
    note(DeleteTree(clsid_key));
    // Both views share one ProgID key: it stays while the other platform's
    // module still serves the class.
    if (!KeyExists(clsid_key + L"\\InprocServer32", kOtherView)) {
      note(DeleteTree(Widen(component::ProgIdOf(component, row))));
    }
  }

  // The library's key is one for both views, and the platform enters the
  // interfaces' marshaller in both. While the other platform's module is
  // registered, they stay for it and only this platform's file goes;
  // otherwise the platform's unregistration removes them all.
  wchar_t lcid[16];
  std::swprintf(lcid, 16, L"%x", static_cast<unsigned>(component.lcid));
  const std::wstring locale_key = L"TypeLib\\" + GuidText(component.libid) + L"\\" +
                                  Widen(component::VersionKeyOf(component)) + L"\\" + lcid;
  const component::TargetPlatform& other =
      &kTarget == &component::kWin64 ? component::kWin32 : component::kWin64;
  if (KeyExists(locale_key + L"\\" + Widen(other.name))) {
    note(DeleteTree(locale_key + L"\\" + Widen(kTarget.name)));
    return first_failure;
  }
  const HRESULT hr = UnRegisterTypeLib(ToGuid(component.libid), component.major, component.minor,
                                       component.lcid, kSysKind);
  // A library that is not registered here has nothing left to remove.
  if (FAILED(hr) && KeyExists(locale_key + L"\\" + Widen(kTarget.name))) note(hr);
  return first_failure;
}

}  // namespace

GUID ToGuid(const component::Guid& guid) {
  GUID out{};
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  for (std::size_t i = 0; i < guid.data4.size(); ++i) out.Data4[i] = guid.data4[i];
  return out;
}

BOOL ModuleMain(ModuleStorage& storage, HINSTANCE module, DWORD reason, void* reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: storage.module = module; break;
    case DLL_PROCESS_DETACH:
      if (reserved == nullptr) {
        ReleaseTypeInfos(storage);
        ReleaseRunTimeReserve();
      }
      break;
    default: break;  // nothing is kept per thread
  }
  return TRUE;
}

HRESULT GetClassObject(ModuleStorage& storage, const ComponentDescriptor& component, REFCLSID clsid,
                       REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (std::size_t i = 0; i < component.classes.size(); ++i) {
    const ClassDescriptor& row = component.classes[i];
    if (!IsEqualCLSID(clsid, ToGuid(row.clsid))) continue;
    if (row.implementation == nullptr) break;
    Pin(storage);
    auto* factory = new (std::nothrow) ClassFactory(storage, component, i);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow(const ComponentDescriptor&) {
  return LiveObjects() == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

HRESULT RegisterServer(ModuleStorage& storage, const ComponentDescriptor& component) {
  return Guarded([&] { return Register(storage, component); });
}

HRESULT UnregisterServer(ModuleStorage&, const ComponentDescriptor& component) {
  return Guarded([&] { return Unregister(component); });
}

}  // namespace vemra::server
