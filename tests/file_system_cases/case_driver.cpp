// Drives one translator through the steps named on the command line and
// prints what each step answered, for the table of real file-system cases.
// Natively it drives the core's translator; on Windows, Vemra.dll through its
// class factory and dual interface, so that both run the same table.
//
// usage: case_driver experiment|environment STEP...
//   translate PATH   prints "translate yes|no CODE TEMPFILE<TAB>DESCRIPTION"
//   kill             prints "kill CODE<TAB>DESCRIPTION"
//   cd DIR           changes the current directory
//   move FROM TO     renames FROM onto TO, as another program would
//   remove PATH      deletes PATH, as another program would
//   put PATH TEXT    writes a new file PATH holding TEXT, as another program would
//   use 1|2          the steps that follow drive the first or a second translator
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include "windows/com_support.hpp"
// com_support.hpp brings windows.h first.
#include <Vemra.h>
#else
#include <unistd.h>

#include "translator/translator.hpp"
#endif

namespace {

#ifdef _WIN32
using Text = std::wstring;
// Everything printed goes through here, so the wide Windows strings come out as UTF-8 bytes.
std::string Out(const Text& text) { return vemra::test::Utf8(text); }

// One object of the class, made through the module's own class factory.
template <class Interface, class Code>
class Subject {
 public:
  // The iid must be the one for Interface, because OutVoid hands the object back as an untyped
  // pointer. A failure at any stage ends the process through Die, so a constructed subject holds
  // an object.
  explicit Subject(const CLSID& clsid, const IID& iid) {
    const std::wstring dll = vemra::test::ProgramDirectory() + L"Vemra.dll";
    // Nothing here frees the library, so its code stays loaded as long as the object made from it.
    const HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr) Die("cannot load Vemra.dll");
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // GetProcAddress returns a pointer of an unrelated function type. The detour through void
    // (*)() is the form that compilers accept without a cast warning.
    const auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    vemra::test::Ref<IClassFactory> factory;
    // The order matters: get is tested before it is called, and factory is used only once the call
    // has filled it.
    if (get == nullptr || get(clsid, IID_IClassFactory, factory.OutVoid()) != S_OK ||
        factory->CreateInstance(nullptr, iid, object_.OutVoid()) != S_OK) {
      Die("cannot create the translator");
    }
  }
  bool Translate(const Text& path) {
    vemra::test::Bstr filename(path);
    VARIANT_BOOL result = VARIANT_FALSE;
    Check(object_->Translate(filename.get(), &result));
    // VARIANT_TRUE is -1, not 1, so the result is compared with the constant by name.
    return result == VARIANT_TRUE;
  }
  void KillTemp() { Check(object_->KillTemp()); }
  int Error() {
    Code value{};
    Check(object_->get_Error(&value));
    return static_cast<int>(value);
  }
  Text Description() {
    vemra::test::Bstr text;
    Check(object_->get_ErrorDescription(text.Out()));
    return text.text();
  }
  Text TempFile() {
    vemra::test::Bstr text;
    Check(object_->get_TempFile(text.Out()));
    return text.text();
  }

 private:
  // Stricter than SUCCEEDED: S_FALSE stops the run too. A failed translation must therefore arrive
  // through the error properties, not through the HRESULT.
  static void Check(HRESULT result) {
    if (result != S_OK) Die("a member did not answer S_OK");
  }
  // Exit status 3 keeps a broken set-up or member call apart from status 2, which reports a bad
  // command line.
  [[noreturn]] static void Die(const char* what) {
    std::printf("FAIL: %s\n", what);
    std::exit(3);
  }
  vemra::test::Ref<Interface> object_;
};

// The current directory belongs to the process, so a cd step affects both translators.
bool ChangeDirectory(const Text& dir) { return SetCurrentDirectoryW(dir.c_str()) != 0; }
// The flag lets the move replace an existing target, as rename does in the POSIX branch.
bool Move(const Text& from, const Text& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
bool Remove(const Text& path) { return DeleteFileW(path.c_str()) != 0; }
bool Put(const Text& path, const Text& text) {
  // CREATE_NEW fails when the path exists, matching the "x" mode of the POSIX branch.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string bytes = Out(text);
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  // CloseHandle comes first so that the handle is closed even after a failed write.
  return CloseHandle(file) && ok;
}
#else
using Text = std::string;
std::string Out(const Text& text) { return text; }

// Offers the same members as the Windows class, so Run compiles unchanged against either.
class Subject {
 public:
  explicit Subject(const vemra::TranslatorKind& kind) : translator_(kind) {}
  bool Translate(const Text& path) { return translator_.Translate(path); }
  void KillTemp() { translator_.KillTemp(); }
  int Error() { return translator_.ErrorCode(); }
  Text Description() { return translator_.ErrorDescription(); }
  Text TempFile() { return translator_.TempFile(); }

 private:
  vemra::Translator translator_;
};

bool ChangeDirectory(const Text& dir) { return ::chdir(dir.c_str()) == 0; }
bool Move(const Text& from, const Text& to) { return std::rename(from.c_str(), to.c_str()) == 0; }
bool Remove(const Text& path) { return ::unlink(path.c_str()) == 0; }
bool Put(const Text& path, const Text& text) {
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first: it must run even after a short write, and its flush can itself fail.
  return std::fclose(file) == 0 && ok;
}
#endif

// A file-system step that fails prints a FAIL line and the run goes on, still returning 0. Only an
// unknown step or a missing argument gives status 2.
template <class S>
int Run(S& first, S& second, const std::vector<Text>& steps) {
  S* subject_in_use = &first;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Bound afresh for each step, so a use step takes effect from the next one.
    S& subject = *subject_in_use;
    const std::string step = Out(steps[i]);
    // Advances the loop's own index, so arguments are not mistaken for steps. With move a b at
    // index 0, two calls return a and b and leave i at 2; the loop then goes on at 3.
    const auto argument = [&]() -> Text {
      if (i + 1 >= steps.size()) {
        std::printf("FAIL: %s needs an argument\n", step.c_str());
        std::exit(2);
      }
      return steps[++i];
    };
    if (step == "translate") {
      // Kept in a variable because the order in which printf's arguments are evaluated is
      // unspecified, and the error must be read after the translation.
      const bool translated = subject.Translate(argument());
      std::printf("translate %s %d %s\t%s\n", translated ? "yes" : "no", subject.Error(),
                  Out(subject.TempFile()).c_str(), Out(subject.Description()).c_str());
    } else if (step == "kill") {
      subject.KillTemp();
      std::printf("kill %d\t%s\n", subject.Error(), Out(subject.Description()).c_str());
    } else if (step == "cd") {
      if (!ChangeDirectory(argument())) std::printf("FAIL: cd\n");
    } else if (step == "move") {
      // Read in its own statement: two argument() calls inside one call could run in either order
      // and swap the paths.
      const Text from = argument();
      if (!Move(from, argument())) std::printf("FAIL: move\n");
    } else if (step == "remove") {
      if (!Remove(argument())) std::printf("FAIL: remove\n");
    } else if (step == "put") {
      const Text path = argument();
      if (!Put(path, argument())) std::printf("FAIL: put\n");
    } else if (step == "use") {
      // Any argument other than 2 selects the first translator.
      subject_in_use = Out(argument()) == "2" ? &second : &first;
    } else {
      std::printf("FAIL: unknown step %s\n", step.c_str());
      return 2;
    }
    // Output of finished steps survives if a later step crashes.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  CoInitialize(nullptr);
  // With no steps the range is empty, and the run prints nothing and returns 0.
  const std::vector<Text> steps(argv + 2, argv + argc);
  const Text kind = argv[1];
  int status = 0;
  if (kind == L"experiment") {
    // Both subjects live only inside this block, so they are destroyed before CoUninitialize runs.
    Subject<_CdtaTranslator, CdtaError> first(CLSID_CdtaTranslator, IID__CdtaTranslator);
    Subject<_CdtaTranslator, CdtaError> second(CLSID_CdtaTranslator, IID__CdtaTranslator);
    status = Run(first, second, steps);
  } else {
    Subject<_MdtaTranslator, MdtaError> first(CLSID_MdtaTranslator, IID__MdtaTranslator);
    Subject<_MdtaTranslator, MdtaError> second(CLSID_MdtaTranslator, IID__MdtaTranslator);
    status = Run(first, second, steps);
  }
  CoUninitialize();
  return status;
}
#else
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::vector<Text> steps(argv + 2, argv + argc);
  // Any other word selects the environment translator.
  if (Text(argv[1]) == "experiment") {
    Subject first(vemra::kCdtaKind);
    Subject second(vemra::kCdtaKind);
    return Run(first, second, steps);
  }
  Subject first(vemra::kMdtaKind);
  Subject second(vemra::kMdtaKind);
  return Run(first, second, steps);
}
#endif
