// Checks what registering Vemra.dll (by itself or by an installer) left in
// the registry of this program's platform, as a host finds the component: by
// ProgID, by CLSID and by the type library's LIBID.
// usage: registration_check registered [MODULE]
//        registration_check unregistered
//        registration_check unregistered-here
// registered: this platform's module MODULE (by default the Vemra.dll beside
// this program) is registered completely, every entry as an administrator
// reads it in the registry. unregistered: nothing of the component is
// left. unregistered-here: nothing of this platform's module is left, while
// the other platform's module keeps the keys that both views share.
// Prints one line per failed check and exits 1 if there was any.
#include <Vemra.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

int g_failures = 0;
// Checking the user's classes (--user): COM's own lookups (ProgID, CLSID,
// creation) read HKEY_CLASSES_ROOT as the system merges it, which under
// Wine 8 never holds the user's classes; the registry entries and the type
// library are checked all the same.
bool g_user_classes = false;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++g_failures;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

const char* const kPlatform = sizeof(void*) == 8 ? "win64" : "win32";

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

// What a host's administrator reads in the registry, written out here rather
// than taken from the component's registration table, which is the code
// under test.
const wchar_t* const kLibid = L"{000EE250-711B-4536-8CC9-2CD343E0C5B5}";
const wchar_t* const kMarshaller = L"{00020424-0000-0000-C000-000000000046}";

struct ClassKeys {
  std::wstring progid;
  std::wstring clsid;
  std::wstring iid;
  std::wstring interface_name;
};

const ClassKeys kClasses[] = {
    {L"Vemra.CdtaTranslator", L"{78BF252B-3AEC-4F6D-8D9D-A3040048679C}",
     L"{1AA12184-2B94-4B43-8A6D-1992217B82FB}", L"_CdtaTranslator"},
    {L"Vemra.MdtaTranslator", L"{C5D16B53-3F29-4F8B-A4CE-69F685CF669D}",
     L"{C4161AFB-7456-4219-AF47-D596A642F63C}", L"_MdtaTranslator"},
};

// The subkey of the library's registration for this platform.
std::wstring PlatformKey() {
  return std::wstring(L"TypeLib\\") + kLibid + L"\\e.0\\0\\" +
         (sizeof(void*) == 8 ? L"win64" : L"win32");
}

GUID GuidOf(const std::wstring& text) {
  GUID guid{};
  CLSIDFromString(text.c_str(), &guid);
  return guid;
}

void CheckRegistered(const std::wstring& module) {
  const std::wstring libid = kLibid;
  const std::wstring version_key = L"TypeLib\\" + libid + L"\\e.0";
  CheckValue(version_key, nullptr, L"Vemra Data Translator for ORMIS v1.10");
  CheckValue(PlatformKey(), nullptr, module, /*is_path=*/true);
  CheckValue(version_key + L"\\FLAGS", nullptr, L"0");
  // Both views share the library's key, and with it one help folder: that
  // of whichever module was registered first.
  Check(KeyExists(version_key + L"\\HELPDIR"),
        "HKCR\\" + Utf8(version_key) + "\\HELPDIR is missing");
  for (const auto& [progid, clsid, iid, interface_name] : kClasses) {
    const std::wstring class_key = L"CLSID\\" + clsid;
    CheckValue(class_key, nullptr, progid);
    CheckValue(progid, nullptr, progid);
    CheckValue(class_key + L"\\InprocServer32", nullptr, module, /*is_path=*/true);
    CheckValue(class_key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    CheckValue(class_key + L"\\ProgID", nullptr, progid);
    CheckValue(class_key + L"\\TypeLib", nullptr, libid);
    CheckValue(progid + L"\\CLSID", nullptr, clsid);
    const std::wstring interface_key = L"Interface\\" + iid;
    CheckValue(interface_key, nullptr, interface_name);
    CheckValue(interface_key + L"\\ProxyStubClsid", nullptr, kMarshaller);
    CheckValue(interface_key + L"\\ProxyStubClsid32", nullptr, kMarshaller);
    CheckValue(interface_key + L"\\TypeLib", nullptr, libid);
    CheckValue(interface_key + L"\\TypeLib", L"Version", L"e.0");

    if (g_user_classes) continue;
    CLSID found{};
    const HRESULT hr = CLSIDFromProgID(progid.c_str(), &found);
    Check(
        SUCCEEDED(hr) && Widen(GuidText(found)) == clsid,
        "ProgID " + Utf8(progid) + " resolves to " + GuidText(found) + ", expected " + Utf8(clsid));
    LPOLESTR back = nullptr;
    Check(SUCCEEDED(ProgIDFromCLSID(GuidOf(clsid), &back)) && back != nullptr && progid == back,
          "CLSID " + Utf8(clsid) + " names no ProgID " + Utf8(progid));
    CoTaskMemFree(back);

    // Created through the registration, the object answers its interface.
    Ref<IUnknown> object;
    Check(SUCCEEDED(CoCreateInstance(GuidOf(clsid), nullptr, CLSCTX_INPROC_SERVER, GuidOf(iid),
                                     object.OutVoid())),
          "CoCreateInstance of " + Utf8(progid) + " for " + Utf8(iid));
  }

  Ref<ITypeLib> library;
  const HRESULT loaded = LoadRegTypeLib(GuidOf(libid), 14, 0, 0, library.Out());
  Check(SUCCEEDED(loaded), "LoadRegTypeLib of " + Utf8(libid) + " version 14.0");
  if (library) {
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
      Check(attributes->wMajorVerNum == 14 && attributes->wMinorVerNum == 0 &&
                attributes->lcid == 0 &&
                attributes->syskind == (sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32),
            "the registered library's version, locale or system kind");
      library->ReleaseTLibAttr(attributes);
    }
  }
  Bstr path;
  Check(SUCCEEDED(QueryPathOfRegTypeLib(GuidOf(libid), 14, 0, 0, path.Out())) &&
            SameText(path.text(), module),
        "the type library is registered at \"" + Utf8(path.text()) + "\", expected \"" +
            Utf8(module) + "\"");
}

// `alone`: no module of the other platform is registered either.
void CheckUnregistered(bool alone) {
  const std::wstring libid = kLibid;
  for (const auto& [progid, clsid, iid, interface_name] : kClasses) {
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
    Check(CoCreateInstance(GuidOf(clsid), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           object.OutVoid()) == REGDB_E_CLASSNOTREG,
          "CoCreateInstance of " + Utf8(progid) + " does not give REGDB_E_CLASSNOTREG");
  }
  Check(!KeyExists(PlatformKey()), "HKCR\\" + Utf8(PlatformKey()) + " still exists");
  if (!alone) return;
  Ref<ITypeLib> library;
  Check(FAILED(LoadRegTypeLib(GuidOf(libid), 14, 0, 0, library.Out())),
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
  std::printf("%s (%s%s): %d failed checks\n", mode.c_str(), kPlatform,
              user ? ", the user's classes" : "", g_failures);
  return g_failures == 0 ? 0 : 1;
}
