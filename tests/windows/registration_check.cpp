// Checks what registering Vemra.dll (by itself or by an installer) left in
// the registry of this program's platform, as a host finds the component: by
// ProgID, by CLSID and by the type library's LIBID.
// usage: registration_check registered [MODULE]
//        registration_check unregistered
//        registration_check unregistered-here
// registered: this platform's module MODULE (by default the Vemra.dll beside
// this program) is registered completely, every entry as the component's
// registration table spells it. unregistered: nothing of the component is
// left. unregistered-here: nothing of this platform's module is left, while
// the other platform's module keeps the keys that both views share.
// Prints one line per failed check and exits 1 if there was any.
#include <Vemra.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "component/component_descriptor.hpp"
#include "component/guid.hpp"
#include "component/registration.hpp"
#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

int g_failures = 0;
// Checking the user's classes: COM's own lookups (ProgID, CLSID, creation)
// read HKEY_CLASSES_ROOT as the system merges it, which under Wine 8 never
// holds the user's classes; the registry entries and the type library are
// checked all the same.
bool g_user_classes = false;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++g_failures;
}

GUID AsGuid(const component::Guid& guid) {
  GUID out{guid.data1, guid.data2, guid.data3, {}};
  for (std::size_t i = 0; i < 8; ++i) out.Data4[i] = guid.data4[i];
  return out;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

const component::TargetPlatform& kPlatform =
    sizeof(void*) == 8 ? component::kWin64 : component::kWin32;

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The string value `name` (null: the default) of HKCR\key, or nothing.
bool ReadValue(const std::wstring& key, const wchar_t* name, std::wstring& value) {
  wchar_t buffer[1024];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  value = buffer;
  return true;
}

bool KeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

// A value as the registration table spells it. Paths compare as the file
// system does: in any case. The platform's registration adds to the library's flags that
// the library was loaded from a file (LIBFLAG_FHASDISKIMAGE, 8); an
// installer writes the flags alone.
void CheckValue(const std::wstring& key, const wchar_t* name, const std::wstring& expected,
                bool is_path = false) {
  std::wstring value;
  const std::string where =
      "HKCR\\" + Utf8(key) + (name != nullptr ? " value " + Utf8(name) : " default value");
  if (!ReadValue(key, name, value)) {
    Check(false, where + " is missing");
    return;
  }
  bool same = value == expected;
  if (is_path) {
    same = SameText(value, expected);
  } else if (key.size() >= 6 && key.substr(key.size() - 6) == L"\\FLAGS") {
    same = (std::wcstoul(value.c_str(), nullptr, 16) & ~0x8ul) ==
           std::wcstoul(expected.c_str(), nullptr, 16);
  }
  Check(same, where + " is \"" + Utf8(value) + "\", expected \"" + Utf8(expected) + "\"");
}

// The subkey of the library's registration for this platform.
std::wstring PlatformKey(const component::ComponentDescriptor& component) {
  return L"TypeLib\\" + Widen(component::ToString(component.libid)) + L"\\" +
         Widen(component::VersionKeyOf(component)) + L"\\0\\" + Widen(kPlatform.name);
}

// The registry spellings of one class: its ProgID, CLSID and IID.
struct ClassKeys {
  std::wstring progid;
  std::wstring clsid;
  std::wstring iid;
};

ClassKeys KeysOf(const component::ComponentDescriptor& component,
                 const component::ClassDescriptor& row) {
  return {Widen(component::ProgIdOf(component, row)), Widen(component::ToString(row.clsid)),
          Widen(component::ToString(row.iid))};
}

void CheckRegistered(const std::wstring& module) {
  const component::ComponentDescriptor& component = component::kComponent;
  const std::wstring libid = Widen(component::ToString(component.libid));
  // Every entry of the registration table, as the platform's own type-library
  // registration and the class registration spell it; paths in any case.
  const std::string module_path = Utf8(module);
  const std::string module_directory = module_path.substr(0, module_path.find_last_of('\\'));
  for (const auto& entries : {component::ClassRegistryEntries(component, module_path),
                              component::TypeLibraryRegistryEntries(
                                  component, kPlatform, module_path, module_directory)}) {
    for (const component::RegistryEntry& entry : entries) {
      const std::wstring key = Widen(entry.key);
      const std::wstring name = Widen(entry.name);
      // Both views share the library's key, and with it one help folder:
      // that of whichever module was registered first.
      if (entry.value == module_directory) {
        Check(KeyExists(key), "HKCR\\" + entry.key + " is missing");
        continue;
      }
      CheckValue(key, name.empty() ? nullptr : name.c_str(), Widen(entry.value),
                 entry.value == module_path);
    }
  }
  for (const component::ClassDescriptor& row : component.classes) {
    if (g_user_classes) break;
    const auto [progid, clsid, iid] = KeysOf(component, row);

    CLSID found{};
    const HRESULT hr = CLSIDFromProgID(progid.c_str(), &found);
    Check(
        SUCCEEDED(hr) && Widen(GuidText(found)) == clsid,
        "ProgID " + Utf8(progid) + " resolves to " + GuidText(found) + ", expected " + Utf8(clsid));
    LPOLESTR back = nullptr;
    Check(SUCCEEDED(ProgIDFromCLSID(AsGuid(row.clsid), &back)) && back != nullptr && progid == back,
          "CLSID " + Utf8(clsid) + " names no ProgID " + Utf8(progid));
    CoTaskMemFree(back);

    // Created through the registration, the object answers its interface.
    Ref<IUnknown> object;
    Check(SUCCEEDED(CoCreateInstance(AsGuid(row.clsid), nullptr, CLSCTX_INPROC_SERVER,
                                     AsGuid(row.iid), object.OutVoid())),
          "CoCreateInstance of " + Utf8(progid) + " for " + Utf8(iid));
  }

  Ref<ITypeLib> library;
  const HRESULT loaded = LoadRegTypeLib(AsGuid(component.libid), component.major, component.minor,
                                        component.lcid, library.Out());
  Check(SUCCEEDED(loaded), "LoadRegTypeLib of " + Utf8(libid) + " version 14.0");
  if (library) {
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
      Check(attributes->wMajorVerNum == component.major && attributes->wMinorVerNum == 0 &&
                attributes->lcid == component.lcid &&
                attributes->syskind == static_cast<SYSKIND>(kPlatform.syskind),
            "the registered library's version, locale or system kind");
      library->ReleaseTLibAttr(attributes);
    }
  }
  Bstr path;
  Check(SUCCEEDED(QueryPathOfRegTypeLib(AsGuid(component.libid), component.major, component.minor,
                                        component.lcid, path.Out())) &&
            SameText(path.text(), module),
        "the type library is registered at \"" + Utf8(path.text()) + "\", expected \"" +
            Utf8(module) + "\"");
}

// `alone`: no module of the other platform is registered either.
void CheckUnregistered(bool alone) {
  const component::ComponentDescriptor& component = component::kComponent;
  const std::wstring libid = Widen(component::ToString(component.libid));
  for (const component::ClassDescriptor& row : component.classes) {
    const auto [progid, clsid, iid] = KeysOf(component, row);
    CLSID found{};
    if (alone) {
      Check(FAILED(CLSIDFromProgID(progid.c_str(), &found)),
            "ProgID " + Utf8(progid) + " still resolves");
      Check(!KeyExists(progid), "HKCR\\" + Utf8(progid) + " still exists");
    } else {
      Check(SUCCEEDED(CLSIDFromProgID(progid.c_str(), &found)) && Widen(GuidText(found)) == clsid,
            "ProgID " + Utf8(progid) + " no longer resolves for the other platform's module");
    }
    Check(!KeyExists(L"CLSID\\" + clsid), "HKCR\\CLSID\\" + Utf8(clsid) + " still exists");
    // The platform's type-library registration enters the interfaces in both
    // views, for the other platform's module too.
    if (alone) {
      Check(!KeyExists(L"Interface\\" + iid), "HKCR\\Interface\\" + Utf8(iid) + " still exists");
    }
    Ref<IUnknown> object;
    Check(CoCreateInstance(AsGuid(row.clsid), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           object.OutVoid()) == REGDB_E_CLASSNOTREG,
          "CoCreateInstance of " + Utf8(progid) + " does not give REGDB_E_CLASSNOTREG");
  }
  Check(!KeyExists(PlatformKey(component)),
        "HKCR\\" + Utf8(PlatformKey(component)) + " still exists");
  if (!alone) return;
  Ref<ITypeLib> library;
  Check(FAILED(LoadRegTypeLib(AsGuid(component.libid), component.major, component.minor,
                              component.lcid, library.Out())),
        "LoadRegTypeLib of " + Utf8(libid) + " still succeeds");
  Check(!KeyExists(L"TypeLib\\" + libid), "HKCR\\TypeLib\\" + Utf8(libid) + " still exists");
}

}  // namespace
}  // namespace vemra::test

int main(int argc, char** argv) {
  using namespace vemra::test;
  const std::string mode = argc >= 2 ? argv[1] : "";
  // --user: the user's classes (HKEY_CURRENT_USER\Software\Classes) in
  // place of HKEY_CLASSES_ROOT, which Windows merges over the machine's and
  // Wine 8 does not.
  const bool user = argc >= 2 && std::string(argv[argc - 1]) == "--user";
  if (user) --argc;
  g_user_classes = user;
  const bool registered = mode == "registered" && argc <= 3;
  if (!registered && !((mode == "unregistered" || mode == "unregistered-here") && argc == 2)) {
    std::printf(
        "usage: registration_check registered [MODULE] | unregistered | unregistered-here "
        "[--user]\n");
    return 2;
  }
  HKEY classes = nullptr;
  if (user && (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_READ, &classes) !=
                   ERROR_SUCCESS ||
               RegOverridePredefKey(HKEY_CLASSES_ROOT, classes) != ERROR_SUCCESS)) {
    std::printf("FAIL: cannot read HKEY_CURRENT_USER\\Software\\Classes as the classes root\n");
    return 1;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  if (registered) {
    CheckRegistered(argc == 3 ? Widen(argv[2]) : ProgramDirectory() + L"Vemra.dll");
  } else {
    CheckUnregistered(mode == "unregistered");
  }
  CoUninitialize();
  std::printf("%s (%s%s): %d failed checks\n", mode.c_str(), kPlatform.name,
              user ? ", the user's classes" : "", g_failures);
  return g_failures == 0 ? 0 : 1;
}
