// An early-bound client of Vemra.dll: registers the module, creates both
// classes through COM and drives them through the dual interfaces' virtual
// tables and through IDispatch, and calls the module's entry points directly.
// Runs under Wine in a prefix of its own.
#include <Vemra.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "component/type_library_descriptor.hpp"
#include "support/fixtures.hpp"
#include "translator/outcome.hpp"
#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();

// The module as loaded by this process; CoCreateInstance finds the same one
// through its registration.
struct Module {
  // The three fields stay null until RegisteredModule::SetUp has run; TearDown uses the null
  // handle as its sign that loading failed.
  HMODULE handle = nullptr;
  GetClassObjectFn get_class_object = nullptr;
  NoArgumentFn can_unload_now = nullptr;
} g_module;

// A missing export is recorded as a non-fatal failure and null is returned, so a caller that
// cannot go on without the function asserts on the result. The cast passes through a plain void
// function pointer because compilers accept that as a neutral step between unrelated function
// types.
template <class Fn>
Fn Export(const char* name) {
  const FARPROC proc = GetProcAddress(g_module.handle, name);
  EXPECT_NE(proc, nullptr) << "Vemra.dll does not export " << name;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// GoogleTest runs SetUp once before the first test and skips the tests if an ASSERT in it fails.
// TearDown is still called then, which is why it has to cope with a module that was not loaded.
class RegisteredModule : public ::testing::Environment {
 public:
  void SetUp() override {
    // The file name is appended without a separator, so ProgramDirectory has to end in one. A full
    // path makes LoadLibraryW take this copy and not one from its search order.
    const std::wstring path = ProgramDirectory() + L"Vemra.dll";
    g_module.handle = LoadLibraryW(path.c_str());
    ASSERT_NE(g_module.handle, nullptr)
        << "cannot load " << Utf8(path) << ": error " << GetLastError();
    g_module.get_class_object = Export<GetClassObjectFn>("DllGetClassObject");
    g_module.can_unload_now = Export<NoArgumentFn>("DllCanUnloadNow");
    const auto register_server = Export<NoArgumentFn>("DllRegisterServer");
    ASSERT_NE(register_server, nullptr);
    // Registration comes before any test because CoCreateInstance finds the classes only through
    // the registry.
    ASSERT_EQ(register_server(), S_OK) << "DllRegisterServer of " << Utf8(path);
  }

  // Once it handed out a class object the module stays in the process, even
  // when nothing of it is in use (which EntryPoints checks) and every
  // reference to it was given back.
  void TearDown() override {
    // Any answer but S_OK means that the module is still in use, and then the check below is
    // skipped because it would prove nothing.
    if (g_module.handle == nullptr || g_module.can_unload_now() != S_OK) return;
    // With a delay of 0 COM gives up unused libraries at once, and FreeLibrary then gives back the
    // reference taken in SetUp. Only after both does a module that is still found show that it
    // keeps itself loaded. GetModuleHandleW adds no reference of its own, so looking does not
    // change the answer.
    CoFreeUnusedLibrariesEx(0, 0);
    FreeLibrary(g_module.handle);
    EXPECT_NE(GetModuleHandleW(L"Vemra.dll"), nullptr)
        << "Vemra.dll was unloaded after it handed out class objects";
  }
};

// Follows the encoded record in the sample sources and again in the expected copies, so a
// translation that drops or alters the bytes behind the record is noticed.
const Bytes kTrailer = Hex({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02, 0x03, 0xFF});

// The typed tests are written once against this set of names; MdtaKind offers the same set for the
// other class, and a member added to one is needed in the other as soon as a test uses it.
struct CdtaKind {
  using Interface = ::_CdtaTranslator;
  using Outcome = ::CdtaError;
  // The value of Error when nothing is wrong. The failures count up from it: 101, 102 and 103
  // here, 201, 202 and 203 for MdtaKind.
  static constexpr LONG kBase = 100;
  static constexpr const wchar_t* kSuffix = L"ctmp";
  static const CLSID& Clsid() { return CLSID_CdtaTranslator; }
  static const IID& Iid() { return IID__CdtaTranslator; }
  static const IID& OtherIid() { return IID__MdtaTranslator; }
  // The argument is the arrays' lower bound. Tests write a record made with 1 as the source and
  // expect the one made with 0 in the copy.
  static ExpConfig Sample(std::int32_t lower) { return SampleExperiment(lower); }
  // Bounds 1 to 32767 in the last array: re-basing overflows.
  static ExpConfig Overflowing() {
    ExpConfig record = Sample(1);
    // The pair is an element count and then a lower bound: 32767 elements from 1 end at 1 + 32767
    // - 1 = 32767. The elements assigned next match that count, so the record stays consistent and
    // the bounds are the only unusual thing about it.
    ArrayDims(record).back()->front() = {32767, 1};
    record.UDT.Units.elements.assign(32767, "u");
    return record;
  }
};

struct MdtaKind {
  using Interface = ::_MdtaTranslator;
  using Outcome = ::MdtaError;
  static constexpr LONG kBase = 200;
  static constexpr const wchar_t* kSuffix = L"mtmp";
  static const CLSID& Clsid() { return CLSID_MdtaTranslator; }
  static const IID& Iid() { return IID__MdtaTranslator; }
  static const IID& OtherIid() { return IID__CdtaTranslator; }
  static MdtaHeader Sample(std::int32_t lower) { return SampleEnvironment(lower); }
  static MdtaHeader Overflowing() {
    MdtaHeader record = Sample(1);
    // The same bounds as in CdtaKind::Overflowing; here the strings that must match the count of
    // 32767 lie in EnvironmentLabels.
    ArrayDims(record).back()->front() = {32767, 1};
    record.EnvironmentLabels.Units.elements.assign(32767, "u");
    return record;
  }
};

// The four fields as a client reads them.
struct State {
  // Empty when the object has no living copy, whether it never made one, deleted it or gave it up
  // after a failure.
  std::wstring temp_file;
  // Kept as the raw VARIANT_BOOL and not as bool, so that comparing two states also catches a
  // "true" that is not VARIANT_TRUE (-1).
  VARIANT_BOOL is_temp_alive;
  // The enumeration's value as a number, which lets both classes share this type although their
  // Error enumerations differ.
  LONG error;
  std::wstring error_description;
  friend bool operator==(const State&, const State&) = default;
};
// GoogleTest finds this function by its name and argument type and uses it to print both states
// when a comparison fails.
void PrintTo(const State& state, std::ostream* out) {
  *out << "{TempFile \"" << Utf8(state.temp_file) << "\", IsTempAlive " << state.is_temp_alive
       << ", Error " << state.error << ", ErrorDescription \"" << Utf8(state.error_description)
       << "\"}";
}

// True for directories as well as files; any failure to read the attributes counts as absent.
bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// GoogleTest builds a new fixture for each test, so directory, remembered sources and objects are
// not shared between tests. The base class depends on Kind, which is why the test bodies reach its
// members through this.
template <class Kind>
class ComTranslatorTest : public ::testing::Test {
 protected:
  using Interface = typename Kind::Interface;

  // ASSERT macros need a function that returns void, so a failure here is only recorded and an
  // empty Ref comes back. Callers therefore assert on the result before they use it.
  static Ref<Interface> Create() {
    Ref<Interface> object;
    EXPECT_EQ(CoCreateInstance(Kind::Clsid(), nullptr, CLSCTX_INPROC_SERVER, Kind::Iid(),
                               object.OutVoid()),
              S_OK);
    return object;
  }

  // Writes a source file and remembers its bytes: every test checks on the
  // way out that no source was changed.
  std::wstring Source(const fs::path& path, const Bytes& bytes) {
    WriteFile(path, bytes);
    // TearDown compares each entry with the file's final bytes, so a test that writes one path
    // twice with different contents fails on the older entry.
    sources_.emplace_back(path, bytes);
    return path.native();
  }
  // The default name has two dots on purpose: only the part after the last one may be replaced, so
  // run.1.dat has to become run.1.ctmp or run.1.mtmp.
  std::wstring SampleSource(const std::wstring& name = L"run.1.dat") {
    return Source(dir_.path() / name, Concat({Encode(Kind::Sample(1)), kTrailer}));
  }
  // What a good copy of SampleSource holds: the same record with its arrays starting at 0, then
  // the untouched trailer.
  static Bytes TranslatedSample() { return Concat({Encode(Kind::Sample(0)), kTrailer}); }
  // The source path up to its last "." and the class's suffix.
  static std::wstring TempNameOf(const std::wstring& source) {
    // For run.1.dat the last dot is at index 5, so six characters, "run.1.", are kept and the
    // suffix follows. The path must contain a dot: without one, npos + 1 wraps to 0 and only the
    // suffix remains.
    return source.substr(0, source.rfind(L'.') + 1) + Kind::kSuffix;
  }

  // Runs after the test body even when an ASSERT ended it early, while dir_ and its files still
  // exist. A fixture that overrides this must call it, or the check of the sources is lost.
  void TearDown() override {
    for (const auto& [path, bytes] : sources_) {
      EXPECT_EQ(ReadFile(path), bytes) << "source changed: " << Utf8(path.native());
    }
  }

  // Collects the four properties through the virtual table. Failures are only recorded, so a
  // caller can still use the state in its own checks and messages.
  static State Read(Interface* translator) {
    State state{};
    Bstr temp_file;
    Bstr description;
    typename Kind::Outcome error{};
    EXPECT_EQ(translator->get_TempFile(temp_file.Out()), S_OK);
    EXPECT_EQ(translator->get_IsTempAlive(&state.is_temp_alive), S_OK);
    EXPECT_EQ(translator->get_Error(&error), S_OK);
    EXPECT_EQ(translator->get_ErrorDescription(description.Out()), S_OK);
    // COM lets a null BSTR stand for an empty string, but these tests ask for a real string even
    // when it has no characters.
    EXPECT_FALSE(temp_file.is_null() || description.is_null()) << "a string result was null";
    state.temp_file = temp_file.text();
    state.error = static_cast<LONG>(error);
    state.error_description = description.text();
    return state;
  }

  static bool Translate(Interface* translator, const std::wstring& path) {
    Bstr filename(path);
    // 12345 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that leaves the result
    // unwritten is caught by the check below.
    VARIANT_BOOL result = 12345;
    // The HRESULT has to be S_OK even when the translation fails; the failure shows in the result
    // and in the Error properties.
    EXPECT_EQ(translator->Translate(filename.get(), &result), S_OK);
    EXPECT_TRUE(result == VARIANT_TRUE || result == VARIANT_FALSE) << "VARIANT_BOOL " << result;
    return result == VARIANT_TRUE;
  }

  // The expected state of an object without a living copy. Offset 0 means no error, so the
  // defaults describe both a new object and one after a successful KillTemp.
  static State NoCopy(LONG offset = 0, const std::wstring& description = L"") {
    return {L"", VARIANT_FALSE, Kind::kBase + offset, description};
  }

  TempDir dir_;
  std::vector<std::pair<fs::path, Bytes>> sources_;
};

using Kinds = ::testing::Types<CdtaKind, MdtaKind>;
// Each TYPED_TEST of this suite runs once per class in Kinds, with TypeParam standing for the
// kind.
TYPED_TEST_SUITE(ComTranslatorTest, Kinds);

TYPED_TEST(ComTranslatorTest, NewObjectHasNoCopyAndNoError) {
  auto translator = this->Create();
  ASSERT_TRUE(translator);
  EXPECT_EQ(this->Read(translator.get()), this->NoCopy());
}

TYPED_TEST(ComTranslatorTest, TranslatesRefusesASecondAndKillTempDeletesTheCopy) {
  const std::wstring source = this->SampleSource();
  // Spelled out and not taken from TempNameOf, so the naming rule is checked against a fixed
  // result here.
  const std::wstring copy = (this->dir_.path() / (std::wstring(L"run.1.") + TypeParam::kSuffix));
  auto translator = this->Create();
  ASSERT_TRUE(translator);

  ASSERT_TRUE(this->Translate(translator.get(), source))
      << Utf8(this->Read(translator.get()).error_description);
  const State live{copy, VARIANT_TRUE, TypeParam::kBase, L""};
  EXPECT_EQ(this->Read(translator.get()), live);
  EXPECT_EQ(ReadFile(copy), this->TranslatedSample());

  const std::wstring other = this->SampleSource(L"other.dat");
  // The refusal reports kBase + 1 with its own text but must leave the first copy, its name and
  // IsTempAlive as they were, and must not create a file for the second source.
  EXPECT_FALSE(this->Translate(translator.get(), other));
  EXPECT_EQ(this->Read(translator.get()), (State{copy, VARIANT_TRUE, TypeParam::kBase + 1,
                                                 L"Translator already has living file"}));
  EXPECT_EQ(ReadFile(copy), this->TranslatedSample());
  EXPECT_FALSE(Exists(this->TempNameOf(other)));

  EXPECT_EQ(translator->KillTemp(), S_OK);
  EXPECT_FALSE(Exists(copy));
  // KillTemp has to clear the refusal too: Error goes from kBase + 1 back to kBase and the
  // description becomes empty.
  EXPECT_EQ(this->Read(translator.get()), this->NoCopy());
}

TYPED_TEST(ComTranslatorTest, ReindexFailureGivesZeroIndexesErrorAndLeavesTheCopy) {
  const std::wstring source =
      this->Source(this->dir_.path() / L"big.dat", Concat({Encode(TypeParam::Overflowing())}));
  auto translator = this->Create();
  ASSERT_TRUE(translator);
  EXPECT_FALSE(this->Translate(translator.get(), source));
  const State state = this->Read(translator.get());
  // The source could be read and copied; only the change of the array bounds failed. That is why
  // the code differs from the kBase + 1 of a source that cannot be read.
  EXPECT_EQ(state.error, TypeParam::kBase + 3);  // ZeroIndexesError: 103 or 203
  EXPECT_NE(state.error_description.find(L"Overflow"), std::wstring::npos)
      << Utf8(state.error_description);
  EXPECT_EQ(state.temp_file, L"");
  EXPECT_EQ(state.is_temp_alive, VARIANT_FALSE);

  const std::wstring copy = this->TempNameOf(source);
  // The copy left behind equals the source byte for byte, so the failed re-basing wrote nothing
  // into it.
  EXPECT_EQ(ReadFile(copy), ReadFile(source));
  // With no copy to its name the object has nothing to delete, and the call still has to succeed.
  EXPECT_EQ(translator->KillTemp(), S_OK);
  EXPECT_TRUE(Exists(copy)) << "KillTemp deleted a copy it no longer owns";
}

TYPED_TEST(ComTranslatorTest, CopyHeldOpenWithoutDeleteSharingGivesKillTempError) {
  const std::wstring source = this->SampleSource();
  auto translator = this->Create();
  ASSERT_TRUE(translator);
  ASSERT_TRUE(this->Translate(translator.get(), source));
  const std::wstring copy = this->Read(translator.get()).temp_file;

  // Without FILE_SHARE_DELETE in the share mode Windows refuses to delete the file while this
  // handle is open, though others may still read and write it.
  const HANDLE holder = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << "cannot hold " << Utf8(copy) << " open";
  // A failed deletion does not show in the HRESULT, only in the Error properties read next.
  EXPECT_EQ(translator->KillTemp(), S_OK);
  const State state = this->Read(translator.get());
  // Closed before the checks and before the second translation, which has to write to the same
  // path again and whose KillTemp must be able to delete it.
  CloseHandle(holder);

  EXPECT_EQ(state.error, TypeParam::kBase + 2);  // KillTempError
  EXPECT_NE(state.error_description.find(copy), std::wstring::npos)
      << Utf8(state.error_description);
  EXPECT_EQ(state.temp_file, L"");
  EXPECT_EQ(state.is_temp_alive, VARIANT_FALSE);
  EXPECT_TRUE(Exists(copy));

  // The object forgot the copy, so the next translation is accepted.
  EXPECT_TRUE(this->Translate(translator.get(), source));
  EXPECT_EQ(translator->KillTemp(), S_OK);
}

TYPED_TEST(ComTranslatorTest, SourceLockedAgainstReadingGivesTranslateError) {
  const std::wstring source = this->SampleSource();
  auto translator = this->Create();
  ASSERT_TRUE(translator);

  // Share mode 0 makes every other attempt to open the file fail until this handle is closed.
  const HANDLE lock = CreateFileW(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE) << "cannot lock " << Utf8(source);
  EXPECT_FALSE(this->Translate(translator.get(), source));
  const State state = this->Read(translator.get());
  // The lock has to be gone before TearDown, which reads the source again to compare its bytes.
  CloseHandle(lock);

  EXPECT_EQ(state.error, TypeParam::kBase + 1);  // TranslateError
  EXPECT_NE(state.error_description.find(source), std::wstring::npos)
      << Utf8(state.error_description);
  EXPECT_EQ(state.temp_file, L"");
  EXPECT_EQ(state.is_temp_alive, VARIANT_FALSE);
  EXPECT_FALSE(Exists(this->TempNameOf(source)));
}

TYPED_TEST(ComTranslatorTest, PathOutsideTheAnsiCodePageWorks) {
  const std::wstring directory = L"δεδομένα-データ";
  const std::wstring name = L"測定.πείραμα.dat";
  BOOL lossy = FALSE;
  const std::wstring both = directory + name;
  // Converts nothing, as the output size is 0; the call is made for the flag that tells whether
  // some character had no equivalent. WC_NO_BEST_FIT_CHARS keeps look-alike characters from being
  // accepted as equivalents.
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, both.c_str(), -1, nullptr, 0, nullptr, &lossy);
  // If the code page could hold the whole path, a module that used ANSI file functions would pass
  // as well, so the test stops here.
  ASSERT_TRUE(lossy) << "the ANSI code page " << GetACP() << " holds these characters";

  ASSERT_TRUE(fs::create_directory(this->dir_.path() / directory));
  const std::wstring source = this->Source(this->dir_.path() / directory / name,
                                           Concat({Encode(TypeParam::Sample(1)), kTrailer}));
  auto translator = this->Create();
  ASSERT_TRUE(translator);
  ASSERT_TRUE(this->Translate(translator.get(), source))
      << Utf8(this->Read(translator.get()).error_description);
  const std::wstring copy = this->TempNameOf(source);
  EXPECT_EQ(this->Read(translator.get()).temp_file, copy);
  EXPECT_EQ(ReadFile(copy), this->TranslatedSample());
  EXPECT_EQ(translator->KillTemp(), S_OK);
  EXPECT_FALSE(Exists(copy));
}

TYPED_TEST(ComTranslatorTest, ReleasingTheObjectLeavesTheLiveCopy) {
  const std::wstring source = this->SampleSource();
  {
    // The inner scope releases the object while its copy is alive. Only KillTemp deletes a copy;
    // the last Release must not.
    auto translator = this->Create();
    ASSERT_TRUE(translator);
    ASSERT_TRUE(this->Translate(translator.get(), source));
  }
  EXPECT_EQ(ReadFile(this->TempNameOf(source)), this->TranslatedSample());
}

TYPED_TEST(ComTranslatorTest, QueryInterfaceAnswersItsOwnInterfacesOnly) {
  auto translator = this->Create();
  ASSERT_TRUE(translator);
  Ref<IUnknown> unknown;
  Ref<IUnknown> unknown_again;
  Ref<IDispatch> dispatch;
  Ref<IUnknown> own;
  EXPECT_EQ(translator->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
  EXPECT_EQ(dispatch.get(), nullptr);
  EXPECT_EQ(translator->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, unknown_again.OutVoid()), S_OK);
  // COM's identity rule: asking any interface of an object for IUnknown gives the same pointer,
  // which is how clients tell whether two interfaces belong to one object.
  EXPECT_EQ(unknown.get(), unknown_again.get()) << "IUnknown identity";
  EXPECT_EQ(unknown->QueryInterface(TypeParam::Iid(), own.OutVoid()), S_OK);

  // The other class's interface, one that belongs to the class factory, and one that is reached
  // through IDispatch::GetTypeInfo and not by a query.
  for (const IID* refused : {&TypeParam::OtherIid(), &IID_IClassFactory, &IID_ITypeInfo}) {
    // A non-null start value that is never dereferenced: it shows that a refused query sets the
    // pointer to null and does not just leave it alone.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(translator->QueryInterface(*refused, &object), E_NOINTERFACE) << GuidText(*refused);
    EXPECT_EQ(object, nullptr);
  }
}

TYPED_TEST(ComTranslatorTest, FactoryRefusesAggregationAndMakesIndependentObjects) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(g_module.get_class_object(TypeParam::Clsid(), IID_IClassFactory, factory.OutVoid()),
            S_OK);
  void* object = reinterpret_cast<void*>(1);
  // Any non-null outer object asks for aggregation; the factory itself merely serves as one that
  // is at hand.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);

  Ref<typename TypeParam::Interface> first;
  Ref<typename TypeParam::Interface> second;
  ASSERT_EQ(factory->CreateInstance(nullptr, TypeParam::Iid(), first.OutVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, TypeParam::Iid(), second.OutVoid()), S_OK);
  EXPECT_NE(first.get(), second.get());
  // A living copy in the first object must not show in the second, so the state belongs to the
  // object and not to the module.
  ASSERT_TRUE(this->Translate(first.get(), this->SampleSource()));
  EXPECT_EQ(this->Read(second.get()), this->NoCopy());
  EXPECT_EQ(first->KillTemp(), S_OK);
}

// A caller in the multithreaded apartment gets the Apartment object through
// a proxy of the type-library marshaller, which the registration set up.
// The platform's host apartment keeps the class factory it used, so the
// module stays in use afterwards: ctest runs this suite in a process of its
// own, apart from the unload checks.
template <class Kind>
class CrossApartmentTest : public ComTranslatorTest<Kind> {};
TYPED_TEST_SUITE(CrossApartmentTest, Kinds);

TYPED_TEST(CrossApartmentTest, CallsFromTheMultithreadedApartmentAreMarshalled) {
  const std::wstring source = this->SampleSource();
  // The failing start values make a step that was never reached count as failed. The worker fills
  // this by reference, and the main thread reads it only after join.
  struct {
    HRESULT created = E_FAIL;
    HRESULT proxy = E_FAIL;
    HRESULT translate = E_FAIL;
    VARIANT_BOOL translated = VARIANT_FALSE;
    HRESULT temp_file = E_FAIL;
    std::wstring copy;
    HRESULT kill = E_FAIL;
  } seen;
  // No test assertions off the main thread: record, then check here.
  const HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(finished, nullptr);
  std::thread caller([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    {
      // The inner scope releases the proxies before CoUninitialize, which ends the apartment they
      // belong to.
      Ref<typename TypeParam::Interface> translator;
      seen.created = CoCreateInstance(TypeParam::Clsid(), nullptr, CLSCTX_INPROC_SERVER,
                                      TypeParam::Iid(), translator.OutVoid());
      if (SUCCEEDED(seen.created)) {
        Ref<IClientSecurity> security;  // answered by proxies, not by the object
        seen.proxy = translator->QueryInterface(IID_IClientSecurity, security.OutVoid());
        Bstr filename(source);
        seen.translate = translator->Translate(filename.get(), &seen.translated);
        Bstr temp_file;
        seen.temp_file = translator->get_TempFile(temp_file.Out());
        seen.copy = temp_file.text();
        seen.kill = translator->KillTemp();
      }
    }
    CoUninitialize();
    // Signalled last, so the bounded wait also covers the release of the proxies and
    // CoUninitialize.
    SetEvent(finished);
  });
  // A class whose threading model COM does not know as Apartment is made in
  // the main apartment, which this thread does not serve while it waits: the
  // calls would never return. That is a failure within seconds, not a hang.
  constexpr DWORD kBound = 20'000;
  if (WaitForSingleObject(finished, kBound) != WAIT_OBJECT_0) {
    std::printf(
        "FAIL: the calls from the multithreaded apartment did not return within %lu s; "
        "is the class registered with ThreadingModel Apartment?\n",
        kBound / 1000);
    std::fflush(stdout);
    // The worker is still stuck, so join would hang and destroying the joinable thread would call
    // std::terminate. _Exit runs no destructors and need not flush stdio, hence the fflush before
    // it.
    std::_Exit(1);
  }
  caller.join();
  CloseHandle(finished);
  ASSERT_EQ(seen.created, S_OK);
  EXPECT_EQ(seen.proxy, S_OK) << "the object was not reached through a proxy";
  EXPECT_EQ(seen.translate, S_OK);
  EXPECT_EQ(seen.translated, VARIANT_TRUE);
  EXPECT_EQ(seen.temp_file, S_OK);
  EXPECT_EQ(seen.copy, this->TempNameOf(source));
  EXPECT_EQ(seen.kill, S_OK);
  EXPECT_FALSE(Exists(this->TempNameOf(source)));
}

// IDispatch through the embedded type library.
HRESULT Call(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> arguments,
             std::vector<DISPID> named, VARIANT* result) {
  // Works on the function's own vector. The VARIANTs in it are shallow copies: strings and arrays
  // still belong to the caller, who frees them after the call.
  std::reverse(arguments.begin(), arguments.end());  // DISPPARAMS holds them last first
  DISPPARAMS params{arguments.data(), named.data(), static_cast<UINT>(arguments.size()),
                    static_cast<UINT>(named.size())};
  // Filled by Invoke on some failures but not looked at: the tests judge a call by its HRESULT and
  // its result alone.
  EXCEPINFO exception{};
  UINT argument_error = 0;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception,
                        &argument_error);
}

// Borrows the string. The owner must outlive the call, and VariantClear must not be used on this
// value or the string would be freed twice.
VARIANT BstrArgument(BSTR text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = text;
  return value;
}

// Looks the name up, case and all, in the descriptor table that the name tests also compare with.
// A misspelt name fails the test and gives DISPID_UNKNOWN.
DISPID DispidOf(const char* name) {
  for (const component::MemberDescriptor& member : component::kTranslatorMembers) {
    if (std::string(member.name) == name) return member.dispid;
  }
  ADD_FAILURE() << "no member " << name;
  return DISPID_UNKNOWN;
}

template <class Kind>
class DispatchTest : public ComTranslatorTest<Kind> {
 protected:
  void SetUp() override {
    // An ASSERT that fails in SetUp keeps the test body from running, so the tests may use both
    // references unchecked. They lead to one object: what is done through IDispatch can be read
    // back through the virtual table.
    translator_ = this->Create();
    ASSERT_TRUE(translator_);
    ASSERT_EQ(translator_->QueryInterface(IID_IDispatch, dispatch_.OutVoid()), S_OK);
  }

  // The first name is a member and any further ones are its parameters. The names are taken by
  // value because GetIDsOfNames wants pointers to non-const text; those stay valid as long as the
  // vector is not changed.
  HRESULT IdOf(std::vector<std::wstring> names, std::vector<DISPID>& ids) {
    std::vector<LPOLESTR> pointers;
    for (std::wstring& name : names) pointers.push_back(name.data());
    // Fills the slots with a value that is no expected answer, so an id left unwritten is noticed
    // even when the call fails.
    ids.assign(names.size(), 12345);
    return dispatch_->GetIDsOfNames(IID_NULL, pointers.data(), static_cast<UINT>(names.size()),
                                    LOCALE_USER_DEFAULT, ids.data());
  }

  HRESULT Get(const char* name, Variant& result) {
    return Call(dispatch_.get(), DispidOf(name), DISPATCH_PROPERTYGET, {}, {}, result.get());
  }

  Ref<typename Kind::Interface> translator_;
  Ref<IDispatch> dispatch_;
};

TYPED_TEST_SUITE(DispatchTest, Kinds);

TYPED_TEST(DispatchTest, TypeInfoIsTheDefaultInterface) {
  UINT count = 0;
  EXPECT_EQ(this->dispatch_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  Ref<ITypeInfo> info;
  ASSERT_EQ(this->dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, TypeParam::Iid())) << GuidText(attributes->guid);
  // The attributes belong to the type info and must be given back through it, so the GUID is
  // compared before this call.
  info->ReleaseTypeAttr(attributes);
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  // GetTypeInfoCount gave 1, so index 0 is the only valid one and 1 is the first to be refused.
  EXPECT_EQ(this->dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
}

TYPED_TEST(DispatchTest, GetIDsOfNamesMapsEveryMemberWithoutRegardToCase) {
  for (const component::MemberDescriptor& member : component::kTranslatorMembers) {
    // Widens the name character by character, which is right only for plain ASCII names.
    std::wstring name(member.name, member.name + std::strlen(member.name));
    std::wstring lower = name;
    std::wstring upper = name;
    std::transform(name.begin(), name.end(), lower.begin(), ::towlower);
    std::transform(name.begin(), name.end(), upper.begin(), ::towupper);
    for (const std::wstring& spelling : {name, lower, upper}) {
      std::vector<DISPID> ids;
      EXPECT_EQ(this->IdOf({spelling}, ids), S_OK) << Utf8(spelling);
      EXPECT_EQ(ids[0], member.dispid) << Utf8(spelling);
    }
  }
  std::vector<DISPID> ids;
  EXPECT_EQ(this->IdOf({L"Translate", L"filename"}, ids), S_OK);
  // The member's own id comes first, then 0 for filename, its first parameter.
  // InvokeReadsPropertiesAndCallsMethods uses that 0 to pass the argument by name.
  EXPECT_EQ(ids, (std::vector<DISPID>{DispidOf("Translate"), 0}));
  EXPECT_EQ(this->IdOf({L"translate", L"FILENAME"}, ids), S_OK);
  EXPECT_EQ(ids, (std::vector<DISPID>{DispidOf("Translate"), 0}));
}

TYPED_TEST(DispatchTest, OutcomeNamesAndOtherStrangersAreUnknownNames) {
  // get_TempFile is the spelling of the virtual table, not the property's name, and filename means
  // something only after Translate.
  std::vector<std::wstring> strangers = {L"Nothing", L"get_TempFile", L"filename"};
  for (std::string_view name : kOutcomeMemberNames)
    strangers.emplace_back(name.begin(), name.end());
  for (const std::wstring& name : strangers) {
    std::vector<DISPID> ids;
    EXPECT_EQ(this->IdOf({name}, ids), DISP_E_UNKNOWNNAME) << Utf8(name);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN) << Utf8(name);
  }
  std::vector<DISPID> ids;
  // KillTemp is known but takes no parameter, so one unknown name makes the whole call fail.
  EXPECT_EQ(this->IdOf({L"KillTemp", L"filename"}, ids), DISP_E_UNKNOWNNAME);
  LPOLESTR name = const_cast<LPOLESTR>(L"Translate");
  DISPID id = 0;
  // The interface argument is reserved and must be IID_NULL; even the object's own interface is
  // refused.
  EXPECT_EQ(this->dispatch_->GetIDsOfNames(TypeParam::Iid(), &name, 1, 0, &id),
            DISP_E_UNKNOWNINTERFACE);
}

TYPED_TEST(DispatchTest, InvokeReadsPropertiesAndCallsMethods) {
  Variant error;
  ASSERT_EQ(this->Get("Error", error), S_OK);
  // The enumeration travels as a 32-bit integer, so a client without its type sees the plain
  // number, 100 or 200 for a new object.
  EXPECT_EQ((*error).vt, VT_I4);
  EXPECT_EQ((*error).lVal, TypeParam::kBase);
  Variant alive;
  ASSERT_EQ(this->Get("IsTempAlive", alive), S_OK);
  EXPECT_EQ((*alive).vt, VT_BOOL);
  EXPECT_EQ((*alive).boolVal, VARIANT_FALSE);

  // Translate by position; then, after KillTemp, by the name filename.
  const std::wstring source = this->SampleSource();
  Bstr filename(source);
  // Each pass ends with KillTemp; without it the second Translate would be refused because a copy
  // is still alive.
  for (const bool by_name : {false, true}) {
    Variant translated;
    const std::vector<DISPID> named = by_name ? std::vector<DISPID>{0} : std::vector<DISPID>{};
    ASSERT_EQ(Call(this->dispatch_.get(), DispidOf("Translate"), DISPATCH_METHOD,
                   {BstrArgument(filename.get())}, named, translated.get()),
              S_OK);
    EXPECT_EQ((*translated).vt, VT_BOOL);
    EXPECT_EQ((*translated).boolVal, VARIANT_TRUE);
    Variant temp_file;
    ASSERT_EQ(this->Get("TempFile", temp_file), S_OK);
    ASSERT_EQ((*temp_file).vt, VT_BSTR);
    EXPECT_EQ(std::wstring((*temp_file).bstrVal), this->TempNameOf(source));
    Variant description;
    ASSERT_EQ(this->Get("ErrorDescription", description), S_OK);
    ASSERT_EQ((*description).vt, VT_BSTR);
    // SysStringLen gives 0 for a null BSTR too, so unlike Read this accepts either form of an
    // empty string.
    EXPECT_EQ(SysStringLen((*description).bstrVal), 0u);
    EXPECT_EQ(ReadFile(this->TempNameOf(source)), this->TranslatedSample());

    Variant nothing;
    EXPECT_EQ(
        Call(this->dispatch_.get(), DispidOf("KillTemp"), DISPATCH_METHOD, {}, {}, nothing.get()),
        S_OK);
    EXPECT_EQ((*nothing).vt, VT_EMPTY);
    EXPECT_FALSE(Exists(this->TempNameOf(source)));
  }
}

TYPED_TEST(DispatchTest, FailedInvokeChangesNothing) {
  const std::wstring source = this->SampleSource();
  ASSERT_TRUE(this->Translate(this->translator_.get(), source));
  // The state before the failing calls. It includes a living copy, so a stray write to any of the
  // four properties or to the file would show at the end.
  const State live = this->Read(this->translator_.get());

  // 0 is DISPID_VALUE, the id of a default member, so this also checks that the object has none.
  for (const DISPID stranger : {DISPID{0x12345678}, DISPID{0}, DISPID{0x60030007}}) {
    Variant result;
    // Asks for a method and a property at once, so the refusal is due to the id and not to the
    // kind of call.
    EXPECT_EQ(Call(this->dispatch_.get(), stranger, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {},
                   result.get()),
              DISP_E_MEMBERNOTFOUND)
        << std::hex << stranger;
  }

  // Every property is read-only.
  Bstr other(L"elsewhere.dat");
  for (const component::MemberDescriptor& member : component::kTranslatorMembers) {
    if (member.invoke != component::InvokeKind::kPropertyGet) continue;
    for (const WORD put : {WORD{DISPATCH_PROPERTYPUT}, WORD{DISPATCH_PROPERTYPUTREF}}) {
      VARIANT value = BstrArgument(other.get());
      // A property put passes its value as an argument named DISPID_PROPERTYPUT. Any failure from
      // the dispatch facility is accepted, as the exact code is not the point.
      const HRESULT hr =
          Call(this->dispatch_.get(), member.dispid, put, {value}, {DISPID_PROPERTYPUT}, nullptr);
      EXPECT_TRUE(FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_DISPATCH)
          << member.name << " put gave 0x" << std::hex << hr;
    }
  }

  // Translate without its argument, or with one that is no string.
  Variant result;
  const HRESULT missing =
      Call(this->dispatch_.get(), DispidOf("Translate"), DISPATCH_METHOD, {}, {}, result.get());
  EXPECT_TRUE(missing == DISP_E_BADPARAMCOUNT || missing == DISP_E_PARAMNOTOPTIONAL)
      << std::hex << missing;
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_I4;
  // An array is used because Automation cannot turn one into a string, while a plain number would
  // be converted and taken as a file name.
  array.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  const HRESULT mismatch = Call(this->dispatch_.get(), DispidOf("Translate"), DISPATCH_METHOD,
                                {array}, {}, result.get());
  // This variant owns the array. Call only had a shallow copy, so it is freed here exactly once.
  VariantClear(&array);
  EXPECT_EQ(mismatch, DISP_E_TYPEMISMATCH);

  // KillTemp exists, but only as a method; reading it as a property must not run it, or the living
  // copy would be gone.
  EXPECT_EQ(
      Call(this->dispatch_.get(), DispidOf("KillTemp"), DISPATCH_PROPERTYGET, {}, {}, result.get()),
      DISP_E_MEMBERNOTFOUND);

  EXPECT_EQ(this->Read(this->translator_.get()), live);
  EXPECT_EQ(ReadFile(live.temp_file), this->TranslatedSample());
  EXPECT_EQ(this->translator_->KillTemp(), S_OK);
}

TEST(EntryPoints, GetClassObjectRefusesWhatIsNoClass) {
  const GUID libid = LIBID_Vemra;
  // Real identifiers, but none names a class. The entry point is called directly, so the answer is
  // the module's own and not that of COM's registry lookup.
  for (const GUID* stranger :
       {&libid, &IID__CdtaTranslator, &IID__MdtaTranslator, &IID_IDispatch, &GUID_NULL}) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(g_module.get_class_object(*stranger, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE)
        << GuidText(*stranger);
    EXPECT_EQ(object, nullptr) << GuidText(*stranger);
  }
  // A class, asked for an interface its factory does not have.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(g_module.get_class_object(CLSID_CdtaTranslator, IID__CdtaTranslator, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

// Opens the key under HKEY_CURRENT_USER and not HKEY_CLASSES_ROOT, whose merged view would also
// show the machine's registration. Any failure to open it counts as absent.
bool UserKeyExists(const wchar_t* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// DllInstall's scope is "user" in any case or none (the machine, as
// DllRegisterServer); any other text is refused before anything is written.
TEST(EntryPoints, InstallTakesUserOrNothing) {
  using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
  const auto install = Export<InstallFn>("DllInstall");
  ASSERT_NE(install, nullptr);
  // One class's server key stands for the whole per-user registration in the checks below.
  const wchar_t* const server =
      L"Software\\Classes\\CLSID\\{78BF252B-3AEC-4F6D-8D9D-A3040048679C}\\InprocServer32";
  // "users" and "user " differ from the accepted word by one character at the end, so a comparison
  // of the beginning alone would let them through.
  for (const wchar_t* text : {L"machine", L"users", L"user ", L"/n"}) {
    EXPECT_EQ(install(TRUE, text), E_INVALIDARG) << Utf8(text);
    EXPECT_EQ(install(FALSE, text), E_INVALIDARG) << Utf8(text);
    EXPECT_FALSE(UserKeyExists(server)) << Utf8(text);
  }
  EXPECT_EQ(install(TRUE, L"USER"), S_OK);
  EXPECT_TRUE(UserKeyExists(server));
  // Another spelling than the one used to install: case must not matter in either direction.
  EXPECT_EQ(install(FALSE, L"User"), S_OK);
  EXPECT_FALSE(UserKeyExists(server));
  // The machine's registration, which the test environment made, again.
  EXPECT_EQ(install(TRUE, nullptr), S_OK);
  EXPECT_EQ(install(TRUE, L""), S_OK);
}

TEST(EntryPoints, CanUnloadNowCountsObjectsAndLocks) {
  // The count covers the whole process, so a reference left over from an earlier test would spoil
  // each check below.
  ASSERT_EQ(g_module.can_unload_now(), S_OK) << "something of an earlier test is still alive";

  Ref<IClassFactory> factory;
  ASSERT_EQ(g_module.get_class_object(CLSID_MdtaTranslator, IID_IClassFactory, factory.OutVoid()),
            S_OK);
  EXPECT_EQ(g_module.can_unload_now(), S_FALSE) << "while a factory is held";
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory released, the lock alone has to keep the module in use.
  factory.Reset();
  EXPECT_EQ(g_module.can_unload_now(), S_FALSE) << "while the server is locked";
  // The lock was taken through the other class's factory: the count belongs to the module, so
  // either factory can undo it.
  ASSERT_EQ(g_module.get_class_object(CLSID_CdtaTranslator, IID_IClassFactory, factory.OutVoid()),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(g_module.can_unload_now(), S_OK) << "after the unlock";

  Ref<IUnknown> cdta;
  Ref<IUnknown> mdta;
  ASSERT_EQ(CoCreateInstance(CLSID_CdtaTranslator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             cdta.OutVoid()),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_MdtaTranslator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             mdta.OutVoid()),
            S_OK);
  EXPECT_EQ(g_module.can_unload_now(), S_FALSE);
  // Objects of both classes go into one count, so the module must stay in use until the second is
  // released as well.
  cdta.Reset();
  EXPECT_EQ(g_module.can_unload_now(), S_FALSE) << "while one object lives";
  mdta.Reset();
  EXPECT_EQ(g_module.can_unload_now(), S_OK) << "after the last release";
}

}  // namespace
}  // namespace vemra::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // COM has to be ready on this thread before the tests create objects. A single-threaded
  // apartment suits classes registered as Apartment: this thread gets direct pointers and no
  // proxies.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  ::testing::AddGlobalTestEnvironment(new vemra::test::RegisteredModule);
  // Also runs the environment's SetUp and TearDown, so COM must stay initialised until it returns.
  // GoogleTest owns the environment object, which must not be deleted here.
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
