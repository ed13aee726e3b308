// Translates one experiment file through Vemra.dll's dual interface, reads
// the copy, and deletes it again; prints what happened, one line.
// usage: translate.exe PATH
// Build (mingw-w64 or MSVC): the generated Vemra.h on the include path,
// linked with ole32, oleaut32 and uuid.
#include <Vemra.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A BSTR that frees itself.
struct Text {
  BSTR value = nullptr;
  ~Text() { SysFreeString(value); }
  std::wstring str() const { return value ? std::wstring(value, SysStringLen(value)) : L""; }
};

int Translate(_CdtaTranslator& translator, const std::wstring& source) {
  Text path;
  path.value = SysAllocString(source.c_str());
  VARIANT_BOOL made = VARIANT_FALSE;
  CdtaError outcome = CdtaError::NoError;
  Text description;
  // Every call answers S_OK: the outcome is in Error and ErrorDescription.
  translator.Translate(path.value, &made);
  translator.get_Error(&outcome);
  translator.get_ErrorDescription(&description.value);
  if (made == VARIANT_TRUE) {
    Text copy;
    translator.get_TempFile(&copy.value);
    std::wprintf(L"translated %ls into %ls\n", source.c_str(), copy.str().c_str());
    // ... the host reads the copy here with its own reader ...
    translator.KillTemp();
    translator.get_Error(&outcome);
    if (outcome != CdtaError::NoError) {  // KillTempError: the copy may still be there
      Text why;
      translator.get_ErrorDescription(&why.value);
      std::wprintf(L"could not delete %ls: %ls\n", copy.str().c_str(), why.str().c_str());
      return 1;
    }
    return 0;
  }
  std::wprintf(L"cannot translate %ls: %ls\n", source.c_str(), description.str().c_str());
  if (outcome == CdtaError::ZeroIndexesError) {
    // A copy equal to the source was left at the temporary name, and the
    // object does not refer to it: the host deletes it.
    const std::wstring copy = source.substr(0, source.rfind(L'.') + 1) + L"ctmp";
    DeleteFileW(copy.c_str());
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: translate PATH\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  int status = 3;
  _CdtaTranslator* translator = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_CdtaTranslator, nullptr, CLSCTX_INPROC_SERVER,
                                 IID__CdtaTranslator, reinterpret_cast<void**>(&translator)))) {
    status = Translate(*translator, argv[1]);
    translator->Release();
  } else {
    std::fwprintf(stderr, L"Vemra.CdtaTranslator is not registered\n");
  }
  CoUninitialize();
  return status;
}
