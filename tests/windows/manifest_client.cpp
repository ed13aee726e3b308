// A host that uses Vemra.dll without any registration: its application
// manifest names the Vemra assembly, whose Vemra.manifest lies beside the
// module in the host's folder. Each class is found by its ProgID, created,
// and translates a sample early bound (the virtual table) and late bound
// (IDispatch by name); the copy must hold the expected bytes.
// usage: manifest_client DIRECTORY
// DIRECTORY holds experiment.dat, environment.dat and their .expected files
// (write_script_fixtures). Prints a FAIL line per failed check and ends
// with VEMRA-MANIFEST-CLIENT-OK when all passed.
#include <Vemra.h>

#include <cstdio>
#include <string>
#include <vector>

#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++g_failures;
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
  std::vector<std::byte> left, right;
  return ReadShared(a, left) && ReadShared(b, right) && left == right;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The copy of `source` that a translation reported holds the expected bytes
// and is gone after KillTemp.
void CheckCopy(const std::string& what, const std::wstring& copy, const std::wstring& expected) {
  Check(!copy.empty() && SameFile(copy, expected),
        what + ": the copy " + Utf8(copy) + " does not hold " + Utf8(expected));
}

template <class Interface>
void EarlyBound(const std::string& progid, const CLSID& clsid, const IID& iid,
                const std::wstring& source, const std::wstring& expected) {
  const std::string what = progid + " early bound";
  Ref<Interface> object;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.OutVoid());
  if (FAILED(hr)) return Check(false, what + ": CoCreateInstance answered " + std::to_string(hr));
  Bstr path(source);
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(SUCCEEDED(object->Translate(path.get(), &ok)) && ok == VARIANT_TRUE, what + ": Translate");
  Bstr copy;
  object->get_TempFile(copy.Out());
  CheckCopy(what, copy.text(), expected);
  Check(SUCCEEDED(object->KillTemp()) && !Exists(copy.text()), what + ": KillTemp");
}

HRESULT Call(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* argument,
             VARIANT* result) {
  DISPID id = 0;
  auto* text = const_cast<LPOLESTR>(name);
  HRESULT hr = object->GetIDsOfNames(IID_NULL, &text, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS params{argument, nullptr, argument != nullptr ? 1u : 0u, 0};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                        nullptr);
}

void LateBound(const std::string& progid, const CLSID& clsid, const std::wstring& source,
               const std::wstring& expected) {
  const std::string what = progid + " late bound";
  Ref<IDispatch> object;
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.OutVoid());
  if (FAILED(hr)) return Check(false, what + ": CoCreateInstance answered " + std::to_string(hr));
  Variant argument;
  argument.get()->vt = VT_BSTR;
  argument.get()->bstrVal = SysAllocString(source.c_str());
  Variant ok;
  Check(SUCCEEDED(Call(object.get(), L"Translate", DISPATCH_METHOD, argument.get(), ok.get())) &&
            ok.get()->vt == VT_BOOL && ok.get()->boolVal == VARIANT_TRUE,
        what + ": Translate");
  Variant copy;
  Check(SUCCEEDED(Call(object.get(), L"TempFile", DISPATCH_PROPERTYGET, nullptr, copy.get())) &&
            copy.get()->vt == VT_BSTR,
        what + ": TempFile");
  const std::wstring copy_path =
      copy.get()->vt == VT_BSTR && copy.get()->bstrVal != nullptr ? copy.get()->bstrVal : L"";
  CheckCopy(what, copy_path, expected);
  Variant none;
  Check(SUCCEEDED(Call(object.get(), L"KillTemp", DISPATCH_METHOD, nullptr, none.get())) &&
            !Exists(copy_path),
        what + ": KillTemp");
}

template <class Interface>
void UseClass(const wchar_t* progid, const IID& iid, const std::wstring& directory,
              const wchar_t* name) {
  const std::wstring source = directory + L"\\" + name + L".dat";
  const std::wstring expected = directory + L"\\" + name + L".expected";
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(progid, &clsid);
  if (FAILED(hr)) {
    return Check(false, "ProgID " + Utf8(progid) + " is not found: " + std::to_string(hr));
  }
  EarlyBound<Interface>(Utf8(progid), clsid, iid, source, expected);
  LateBound(Utf8(progid), clsid, source, expected);
}

}  // namespace
}  // namespace vemra::test

int wmain(int argc, wchar_t** argv) {
  using namespace vemra::test;
  if (argc != 2) {
    std::printf("usage: manifest_client DIRECTORY\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  UseClass<_CdtaTranslator>(L"Vemra.CdtaTranslator", IID__CdtaTranslator, argv[1], L"experiment");
  UseClass<_MdtaTranslator>(L"Vemra.MdtaTranslator", IID__MdtaTranslator, argv[1], L"environment");
  CoUninitialize();
  if (g_failures != 0) return 1;
  std::printf("VEMRA-MANIFEST-CLIENT-OK\n");
  return 0;
}
