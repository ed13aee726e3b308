// Checks what Vemra.dll's self-registration left in the registry, as a host
// finds the component: by ProgID, by CLSID and by the type library's LIBID.
// usage: registration_check registered|unregistered
// The module is the Vemra.dll beside this program. Prints one line per
// failed check and exits 1 if there was any.
#include <Vemra.h>

#include <cstdio>
#include <string>

#include "component/component_descriptor.hpp"
#include "component/guid.hpp"
#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

int g_failures = 0;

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

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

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

void CheckValue(const std::wstring& key, const wchar_t* name, const std::wstring& expected,
                bool ignore_case = false) {
  std::wstring value;
  const std::string where =
      "HKCR\\" + Utf8(key) + (name != nullptr ? " value " + Utf8(name) : " default value");
  if (!ReadValue(key, name, value)) {
    Check(false, where + " is missing");
    return;
  }
  Check(ignore_case ? SameText(value, expected) : value == expected,
        where + " is \"" + Utf8(value) + "\", expected \"" + Utf8(expected) + "\"");
}

const wchar_t* const kTypeLibraryMarshaller = L"{00020424-0000-0000-C000-000000000046}";

// The registry spellings of one class: its ProgID, CLSID and IID.
struct ClassKeys {
  std::wstring progid;
  std::wstring clsid;
  std::wstring iid;
};

ClassKeys KeysOf(const component::ComponentDescriptor& component,
                 const component::ClassDescriptor& row) {
  return {Widen(std::string(component.library_name) + "." + row.name),
          Widen(component::ToString(row.clsid)), Widen(component::ToString(row.iid))};
}

void CheckRegistered(const std::wstring& module) {
  const component::ComponentDescriptor& component = component::kComponent;
  const std::wstring libid = Widen(component::ToString(component.libid));
  for (const component::ClassDescriptor& row : component.classes) {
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

    CheckValue(L"CLSID\\" + clsid + L"\\InprocServer32", nullptr, module, true);
    CheckValue(L"CLSID\\" + clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    CheckValue(L"CLSID\\" + clsid + L"\\TypeLib", nullptr, libid);
    CheckValue(L"Interface\\" + iid + L"\\ProxyStubClsid32", nullptr, kTypeLibraryMarshaller);
    CheckValue(L"Interface\\" + iid + L"\\TypeLib", nullptr, libid);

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
                attributes->lcid == component.lcid && attributes->syskind == SYS_WIN32,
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

void CheckUnregistered() {
  const component::ComponentDescriptor& component = component::kComponent;
  const std::wstring libid = Widen(component::ToString(component.libid));
  for (const component::ClassDescriptor& row : component.classes) {
    const auto [progid, clsid, iid] = KeysOf(component, row);
    CLSID found{};
    Check(FAILED(CLSIDFromProgID(progid.c_str(), &found)),
          "ProgID " + Utf8(progid) + " still resolves");
    Check(!KeyExists(progid), "HKCR\\" + Utf8(progid) + " still exists");
    Check(!KeyExists(L"CLSID\\" + clsid), "HKCR\\CLSID\\" + Utf8(clsid) + " still exists");
    Check(!KeyExists(L"Interface\\" + iid), "HKCR\\Interface\\" + Utf8(iid) + " still exists");
    Ref<IUnknown> object;
    Check(CoCreateInstance(AsGuid(row.clsid), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           object.OutVoid()) == REGDB_E_CLASSNOTREG,
          "CoCreateInstance of " + Utf8(progid) + " does not give REGDB_E_CLASSNOTREG");
  }
  Ref<ITypeLib> library;
  Check(FAILED(LoadRegTypeLib(AsGuid(component.libid), component.major, component.minor,
                              component.lcid, library.Out())),
        "LoadRegTypeLib of " + Utf8(libid) + " still succeeds");
  Check(!KeyExists(L"TypeLib\\" + libid + L"\\e.0"),
        "HKCR\\TypeLib\\" + Utf8(libid) + "\\e.0 still exists");
}

}  // namespace
}  // namespace vemra::test

int main(int argc, char** argv) {
  using namespace vemra::test;
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "registered" && mode != "unregistered") {
    std::printf("usage: registration_check registered|unregistered\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  if (mode == "registered") {
    CheckRegistered(ProgramDirectory() + L"Vemra.dll");
  } else {
    CheckUnregistered();
  }
  CoUninitialize();
  std::printf("%s: %d failed checks\n", mode.c_str(), g_failures);
  return g_failures == 0 ? 0 : 1;
}
