#include "component/server/com_server.hpp"

#include <olectl.h>

#include <atomic>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "component/registration.hpp"
#include "component/server/ref_counted.hpp"
#include "component/type_library_descriptor.hpp"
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

// Where a registration goes: HKEY_CLASSES_ROOT for the machine, as regsvr32
// and the installers write it, or the classes of the calling user alone.
struct ClassesRoot {
  HKEY key = HKEY_CLASSES_ROOT;
  bool per_user = false;

  ClassesRoot() = default;
  ClassesRoot(const ClassesRoot&) = delete;
  ClassesRoot& operator=(const ClassesRoot&) = delete;
  ~ClassesRoot() {
    if (per_user) RegCloseKey(key);
  }

  HRESULT OpenForUser() {
    const LONG status =
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
      key = HKEY_CLASSES_ROOT;
      return Win32Result(status);
    }
    per_user = true;
    return S_OK;
  }
};

HRESULT SetString(HKEY root, const std::wstring& key, const std::wstring& name,
                  const std::wstring& value) {
  HKEY handle = nullptr;
  LONG status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return Win32Result(status);
  status = RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return Win32Result(status);
}

HRESULT SetEntries(HKEY root, const std::vector<component::RegistryEntry>& entries) {
  for (const component::RegistryEntry& entry : entries) {
    const HRESULT hr = SetString(root, Widen(entry.key), Widen(entry.name), Widen(entry.value));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// A key that is already gone counts as removed. `view`: the key in that
// registry view.
HRESULT DeleteTree(HKEY root, const std::wstring& key, REGSAM view = 0) {
  HKEY handle = nullptr;
  LONG status = RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &handle);
  if (status == ERROR_SUCCESS) {
    status = RegDeleteTreeW(handle, nullptr);
    RegCloseKey(handle);
    if (status == ERROR_SUCCESS) status = RegDeleteKeyExW(root, key.c_str(), view, 0);
  }
  return status == ERROR_FILE_NOT_FOUND ? S_OK : Win32Result(status);
}

bool KeyExists(HKEY root, const std::wstring& key, REGSAM view = 0) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

// The folder of a module's path, the help folder of its library.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// The type library for the calling user. Where oleaut32 offers
// OaEnablePerUserTLibRegistration (Windows 7 and later), RegisterTypeLib
// follows HKEY_CLASSES_ROOT redirected to the user's classes. Elsewhere
// (Wine 8 has no such export, and its RegisterTypeLibForUser writes for the
// machine) the registrar writes the same entries itself.
HRESULT RegisterLibraryForUser(HKEY classes, const ComponentDescriptor& component,
                               ITypeLib* library, std::wstring& path, wchar_t* help_directory) {
  using Enable = void(WINAPI*)();
  const HMODULE oleaut32 = GetModuleHandleW(L"oleaut32.dll");
  const auto enable = oleaut32 == nullptr
                          ? nullptr
                          : reinterpret_cast<Enable>(reinterpret_cast<void (*)()>(
                                GetProcAddress(oleaut32, "OaEnablePerUserTLibRegistration")));
  if (enable == nullptr) {
    const std::string module_path = Narrow(path);
    return SetEntries(classes, component::TypeLibraryRegistryEntries(
                                   component, kTarget, module_path, FolderOf(module_path)));
  }
  // The redirection holds for the whole process while it lasts: only as
  // long as this one call.
  const LONG status = RegOverridePredefKey(HKEY_CLASSES_ROOT, classes);
  if (status != ERROR_SUCCESS) return Win32Result(status);
  enable();
  const HRESULT hr = RegisterTypeLib(library, path.data(), help_directory);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  return hr;
}

HRESULT Register(ModuleStorage& storage, const ComponentDescriptor& component,
                 const ClassesRoot& root) {
  // Registering the library also enters its dual interfaces with the
  // platform's type-library marshaller.
  std::wstring path;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadModuleLibrary(storage.module, path, &library);
  if (FAILED(hr)) return hr;
  std::wstring help_directory = Widen(component.help_directory);
  wchar_t* help = help_directory.empty() ? nullptr : help_directory.data();
  hr = root.per_user ? RegisterLibraryForUser(root.key, component, library, path, help)
                     : RegisterTypeLib(library, path.data(), help);
  library->Release();
  if (FAILED(hr)) return hr;
  return SetEntries(root.key, component::ClassRegistryEntries(component, Narrow(path)));
}

HRESULT Unregister(const ComponentDescriptor& component, const ClassesRoot& root) {
  HRESULT first_failure = S_OK;
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
  };
  for (const ClassDescriptor& row : component.classes) {
    const std::wstring clsid_key = L"CLSID\\" + GuidText(row.clsid);
    note(DeleteTree(root.key, clsid_key));
    // Both views share one ProgID key: it stays while the other platform's
    // module still serves the class.
    if (!KeyExists(root.key, clsid_key + L"\\InprocServer32", kOtherView)) {
      note(DeleteTree(root.key, Widen(component::ProgIdOf(component, row))));
    }
  }

  // The library's key is one for both views, and the platform enters the
  // interfaces' marshaller in both. While the other platform's module is
  // registered, they stay for it and only this platform's file goes;
  // otherwise the platform's unregistration removes them all.
  wchar_t lcid[16];
  std::swprintf(lcid, 16, L"%x", static_cast<unsigned>(component.lcid));
  const std::wstring library_key = L"TypeLib\\" + GuidText(component.libid);
  const std::wstring locale_key =
      library_key + L"\\" + Widen(component::VersionKeyOf(component)) + L"\\" + lcid;
  const component::TargetPlatform& other =
      &kTarget == &component::kWin64 ? component::kWin32 : component::kWin64;
  if (KeyExists(root.key, locale_key + L"\\" + Widen(other.name))) {
    note(DeleteTree(root.key, locale_key + L"\\" + Widen(kTarget.name)));
    return first_failure;
  }
  if (root.per_user) {
    // What either registration for the user entered, in both views.
    note(DeleteTree(root.key, library_key));
    for (const component::TypeDescriptor* type : component::kTypes) {
      if (type->kind != component::TypeKind::kDualInterface) continue;
      const std::wstring key = L"Interface\\" + GuidText(type->guid);
      note(DeleteTree(root.key, key));
      note(DeleteTree(root.key, key, kOtherView));
    }
    return first_failure;
  }
  const HRESULT hr = UnRegisterTypeLib(ToGuid(component.libid), component.major, component.minor,
                                       component.lcid, kSysKind);
  // A library that is not registered here has nothing left to remove.
  if (FAILED(hr) && KeyExists(root.key, locale_key + L"\\" + Widen(kTarget.name))) note(hr);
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
  return Guarded([&] { return Register(storage, component, ClassesRoot{}); });
}

HRESULT UnregisterServer(ModuleStorage&, const ComponentDescriptor& component) {
  return Guarded([&] { return Unregister(component, ClassesRoot{}); });
}

HRESULT Install(ModuleStorage& storage, const ComponentDescriptor& component, BOOL install,
                const wchar_t* command_line) {
  return Guarded([&] {
    ClassesRoot root;
    if (command_line != nullptr && *command_line != L'\0') {
      if (CompareStringOrdinal(command_line, -1, L"user", -1, TRUE) != CSTR_EQUAL) {
        return E_INVALIDARG;
      }
      const HRESULT hr = root.OpenForUser();
      if (FAILED(hr)) return hr;
    }
    return install ? Register(storage, component, root) : Unregister(component, root);
  });
}

}  // namespace vemra::server
