// Vemra.dll as a host that frees unused libraries between uses sees it, in
// one process: CYCLES times CoCreateInstance, a translation that fails inside
// the module (a source that does not decode), one that succeeds, KillTemp,
// release and CoFreeUnusedLibrariesEx. Free thread-local-storage slots and
// handles must end where they were after the first cycles and private bytes
// close to it, the module must stay loaded once it handed out a class object,
// and DllCanUnloadNow must answer whether objects live. Prints the figures
// every 250 cycles, one FAIL line per failed check, and exits 1 if there was
// any.
// usage: reload_test CYCLES; the module is the Vemra.dll beside this
// program, registered for the run and unregistered at the end.
#include <Vemra.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "windows/com_support.hpp"
#include "windows/process_usage.hpp"
#include "windows/translator_fields.hpp"

namespace vemra::test {
namespace {

int g_failures = 0;

void Fail(const std::string& what) {
  if (++g_failures <= 20) std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
}

// One file kind: a source that translates, one that does not decode, and
// the class that translates both. Both interfaces have the same virtual
// table, so one of them serves both kinds.
using Translator = ::_CdtaTranslator;
struct Sample {
  const CLSID* clsid;
  const IID* iid;
  LONG no_error;
  std::wstring source;
  std::wstring broken;
  std::wstring copy;
  Bytes expected;
};

Sample MakeSample(const std::filesystem::path& directory, bool experiment) {
  const std::wstring name = experiment ? L"experiment" : L"environment";
  const Bytes source = experiment ? Encode(SampleExperiment(1)) : Encode(SampleEnvironment(3));
  Sample sample{experiment ? &CLSID_CdtaTranslator : &CLSID_MdtaTranslator,
                experiment ? &IID__CdtaTranslator : &IID__MdtaTranslator,
                experiment ? 100 : 200,
                (directory / (name + L".dat")).native(),
                (directory / (name + L"-cut.dat")).native(),
                (directory / (name + (experiment ? L".ctmp" : L".mtmp"))).native(),
                experiment ? Encode(SampleExperiment(0)) : Encode(SampleEnvironment(0))};
  WriteFile(sample.source, source);
  // The record ends in the middle of its first field.
  WriteFile(sample.broken, Bytes(source.begin(), source.begin() + 3));
  return sample;
}

HRESULT CanUnloadNow() {
  using Entry = HRESULT(STDAPICALLTYPE*)();
  const HMODULE module = GetModuleHandleW(L"Vemra.dll");
  const auto entry = reinterpret_cast<Entry>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
  return entry == nullptr ? E_FAIL : entry();
}

// One cycle of the host; false after a failed check.
bool Cycle(const Sample& sample, const std::string& where) {
  Ref<Translator> translator;
  HRESULT hr = CoCreateInstance(*sample.clsid, nullptr, CLSCTX_INPROC_SERVER, *sample.iid,
                                translator.OutVoid());
  if (FAILED(hr)) {
    Fail(where + ": CoCreateInstance gave " + std::to_string(hr));
    return false;
  }
  if (CanUnloadNow() != S_FALSE) Fail(where + ": DllCanUnloadNow is not S_FALSE with an object");

  Bstr broken(sample.broken);
  VARIANT_BOOL translated = VARIANT_TRUE;
  hr = translator->Translate(broken.get(), &translated);
  Seen seen = Read(translator.get());
  if (FAILED(hr) || translated != VARIANT_FALSE || seen.error != sample.no_error + 1 ||
      seen.description.find(L"cannot decode") == std::wstring::npos) {
    Fail(where + ": Translate(" + Utf8(sample.broken) + ") gave HRESULT " + std::to_string(hr) +
         ", Error " + std::to_string(seen.error) + " (" + Utf8(seen.description) + ")");
  }

  Bstr source(sample.source);
  hr = translator->Translate(source.get(), &translated);
  seen = Read(translator.get());
  if (FAILED(hr) || translated != VARIANT_TRUE || seen.error != sample.no_error ||
      seen.temp_file != sample.copy) {
    Fail(where + ": Translate(" + Utf8(sample.source) + ") gave Error " +
         std::to_string(seen.error) + " (" + Utf8(seen.description) + "), TempFile " +
         Utf8(seen.temp_file));
  } else if (ReadFile(sample.copy) != sample.expected) {
    Fail(where + ": the copy " + Utf8(sample.copy) + " is not the translated source");
  }
  hr = translator->KillTemp();
  seen = Read(translator.get());
  if (FAILED(hr) || seen.error != sample.no_error || seen.alive != VARIANT_FALSE) {
    Fail(where + ": KillTemp gave Error " + std::to_string(seen.error) + " (" +
         Utf8(seen.description) + ")");
  }
  if (std::filesystem::exists(sample.copy)) Fail(where + ": KillTemp left " + Utf8(sample.copy));
  translator.Reset();
  if (CanUnloadNow() != S_OK) Fail(where + ": DllCanUnloadNow is not S_OK without objects");
  return g_failures == 0;
}

void Print(const char* when, long cycles, const Usage& usage) {
  std::printf("%s %ld cycles: %lu free TLS slots, %lu handles, %.0f KiB private\n", when, cycles,
              usage.free_tls_slots, usage.handles, KiB(usage.private_bytes));
  std::fflush(stdout);
}

void Reloads(const std::vector<Sample>& samples, long cycles) {
  // The platform's and the run time's first uses are over after a few cycles.
  const long warm = std::min(cycles, 20L);
  Usage warmed{};
  long unloads = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < cycles; ++i) {
    const std::string where = "cycle " + std::to_string(i);
    if (!Cycle(samples[static_cast<std::size_t>(i) % samples.size()], where)) return;
    CoFreeUnusedLibrariesEx(0, 0);
    if (GetModuleHandleW(L"Vemra.dll") == nullptr) ++unloads;
    if (i + 1 == warm) Print("after", i + 1, warmed = Measure());
    if ((i + 1) % 250 == 0) Print("after", i + 1, Measure());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Usage end = Measure();
  Print("at the end,", cycles, end);
  std::printf("%ld cycles in %.1f s (%.1f ms each); the module was unloaded %ld times\n", cycles,
              seconds, seconds * 1e3 / static_cast<double>(cycles), unloads);
  if (unloads != 0) {
    Fail("the module was unloaded " + std::to_string(unloads) + " times after handing out a " +
         "class object");
  }
  if (end.free_tls_slots != warmed.free_tls_slots) {
    Fail("free TLS slots went from " + std::to_string(warmed.free_tls_slots) + " to " +
         std::to_string(end.free_tls_slots) + " over " + std::to_string(cycles - warm) + " cycles");
  }
  if (end.handles != warmed.handles) {
    Fail("handles went from " + std::to_string(warmed.handles) + " to " +
         std::to_string(end.handles) + " over " + std::to_string(cycles - warm) + " cycles");
  }
  // A leak of 128 bytes a cycle shows.
  constexpr SIZE_T kAllowedGrowth = 256 * 1024;
  if (end.private_bytes > warmed.private_bytes + kAllowedGrowth) {
    Fail("private bytes grew by " + std::to_string(KiB(end.private_bytes - warmed.private_bytes)) +
         " KiB over " + std::to_string(cycles - warm) + " cycles");
  }
}

// Calls one of the module's registration entry points, then lets the module go.
bool CallModule(const char* name) {
  std::string failure;
  const bool ok = vemra::test::CallModule(name, failure);
  if (!ok) Fail(failure);
  return ok;
}

}  // namespace
}  // namespace vemra::test

int main(int argc, char** argv) {
  using namespace vemra::test;
  const long cycles = argc == 2 ? std::atol(argv[1]) : 0;
  if (cycles <= 0) {
    std::printf("usage: reload_test CYCLES\n");
    return 2;
  }
  TempDir temp;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  if (CallModule("DllRegisterServer")) {
    const std::vector<Sample> samples = {MakeSample(temp.path(), true),
                                         MakeSample(temp.path(), false)};
    Print("before the first of", cycles, Measure());
    Reloads(samples, cycles);
    CallModule("DllUnregisterServer");
  }
  CoUninitialize();
  std::printf(
      "reload test of the %d-bit module: private bytes from %s, handles from %s; %d failed "
      "checks\n",
      static_cast<int>(8 * sizeof(void*)), g_private_source, g_handle_source, g_failures);
  return g_failures == 0 ? 0 : 1;
}
