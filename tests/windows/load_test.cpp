// Vemra.dll under load, in one process: many create/Translate/KillTemp/release
// cycles with private bytes and handle count flat, then rounds of threads,
// each in an apartment of its own, translating at once, with
// CoFreeUnusedLibraries between rounds. Every translation's outcome and the
// copy's bytes are checked, nothing else of how the translator handles its
// files. Prints the figures it measured.
// usage: load_test CYCLES ROUNDS TRANSLATIONS
// CYCLES single-threaded cycles, after which private bytes and handles must
// be where they were after the first cycles. ROUNDS rounds in which this
// program's own thread translates once and then 8 threads translate files of
// their own and 2 threads one source together, TRANSLATIONS each; private
// bytes, handles and free TLS slots must end where they were after the first
// round. The module is the Vemra.dll beside this program; it registers
// itself for the run and is unregistered at the end. Prints one FAIL line per
// failed check and exits 1 if there was any.
#include <Vemra.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.hpp"
#include "windows/com_support.hpp"
#include "windows/process_usage.hpp"
#include "windows/step_barrier.hpp"
#include "windows/translator_fields.hpp"

namespace vemra::test {
namespace {

std::atomic<int> g_failures{0};
std::mutex g_print;

void Fail(const std::string& what) {
  std::lock_guard lock(g_print);
  if (++g_failures <= 20) std::printf("FAIL: %s\n", what.c_str());
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One file kind: a source, the bytes its translation must give, and the
// class that translates it.
struct Sample {
  const CLSID* clsid;
  const IID* iid;
  LONG no_error;
  std::wstring source;
  std::wstring copy;
  Bytes expected;
};

Sample MakeSample(const std::filesystem::path& directory, const std::wstring& name,
                  bool experiment) {
  const Bytes trailer = Hex({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x7F, 0x80, 0xFF});
  Sample sample{experiment ? &CLSID_CdtaTranslator : &CLSID_MdtaTranslator,
                experiment ? &IID__CdtaTranslator : &IID__MdtaTranslator,
                experiment ? 100 : 200,
                (directory / (name + L".dat")).native(),
                (directory / (name + (experiment ? L".ctmp" : L".mtmp"))).native(),
                {}};
  const Bytes source = experiment ? Concat({Encode(SampleExperiment(1)), trailer})
                                  : Concat({Encode(SampleEnvironment(3)), trailer});
  sample.expected = experiment ? Concat({Encode(SampleExperiment(0)), trailer})
                               : Concat({Encode(SampleEnvironment(0)), trailer});
  WriteFile(sample.source, source);
  return sample;
}

// The four fields and Translate through IDispatch-free early binding; both
// interfaces have the same virtual table, so one of them serves both kinds.
using Translator = ::_CdtaTranslator;

Ref<Translator> Create(const Sample& sample, const std::string& where) {
  Ref<Translator> translator;
  const HRESULT hr = CoCreateInstance(*sample.clsid, nullptr, CLSCTX_INPROC_SERVER, *sample.iid,
                                      translator.OutVoid());
  if (FAILED(hr)) Fail(where + ": CoCreateInstance gave " + std::to_string(hr));
  return translator;
}

// Translations of one source at the same instant that Windows refused to let
// replace the other's copy: it cannot replace a file while anyone has it open.
std::atomic<long> g_replacements_refused{0};

// Translate, then the outcome and the copy's bytes. `shared`: another
// translator makes the same copy at the same time, and may have its copy open
// while this one is moved into place; that refusal is a TranslateError that
// leaves nothing behind, not a fault.
bool TranslateAndCheck(Translator* translator, const Sample& sample, const std::string& where,
                       bool shared = false) {
  Bstr filename(sample.source);
  VARIANT_BOOL translated = VARIANT_FALSE;
  if (FAILED(translator->Translate(filename.get(), &translated)) || translated != VARIANT_TRUE) {
    const Seen seen = Read(translator);
    if (shared && seen.error == sample.no_error + 1 &&
        seen.description.find(L"cannot move the copy") != std::wstring::npos) {
      ++g_replacements_refused;
      return false;
    }
    Fail(where + ": Translate(" + Utf8(sample.source) +
         ") failed: " + Utf8(Read(translator).description));
    return false;
  }
  const Seen seen = Read(translator);
  if (seen.error != sample.no_error || seen.alive != VARIANT_TRUE ||
      seen.temp_file != sample.copy) {
    Fail(where + ": after Translate Error " + std::to_string(seen.error) + ", TempFile " +
         Utf8(seen.temp_file));
    return false;
  }
  return true;
}

bool CopyIsExact(const Sample& sample, const std::string& where) {
  Bytes copy;
  if (!ReadShared(sample.copy, copy)) {
    Fail(where + ": cannot read the copy " + Utf8(sample.copy));
    return false;
  }
  if (copy != sample.expected) {
    Fail(where + ": the copy " + Utf8(sample.copy) + " is not the translated source (" +
         std::to_string(copy.size()) + " bytes)");
    return false;
  }
  return true;
}

// KillTemp; `shared`: another translator may have deleted or replaced the
// copy meanwhile, which counts as deleted: NoError either way.
void KillAndCheck(Translator* translator, const Sample& sample, bool shared,
                  const std::string& where) {
  if (FAILED(translator->KillTemp())) Fail(where + ": KillTemp failed");
  const Seen seen = Read(translator);
  if (seen.error != sample.no_error || seen.alive != VARIANT_FALSE || !seen.temp_file.empty()) {
    Fail(where + ": after KillTemp Error " + std::to_string(seen.error) + " (" +
         Utf8(seen.description) + "), TempFile " + Utf8(seen.temp_file));
  }
  if (!shared && Exists(sample.copy)) Fail(where + ": KillTemp left " + Utf8(sample.copy));
}

bool ModuleLoaded() { return GetModuleHandleW(L"Vemra.dll") != nullptr; }

void Cycles(const std::vector<Sample>& samples, long cycles) {
  const long warm = cycles / 100 + 1;  // the platform's caches fill during the first cycles
  Usage warmed{};
  Usage peak{};
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < cycles; ++i) {
    const Sample& sample = samples[static_cast<std::size_t>(i) % samples.size()];
    const std::string where = "cycle " + std::to_string(i);
    Ref<Translator> translator = Create(sample, where);
    if (!translator) return;
    if (TranslateAndCheck(translator.get(), sample, where)) CopyIsExact(sample, where);
    KillAndCheck(translator.get(), sample, false, where);
    translator.Reset();
    if (g_failures > 0) return;
    if (i + 1 == warm) peak = warmed = Measure();
    if ((i + 1) % 5000 == 0) {
      const Usage now = Measure();
      peak.private_bytes = std::max(peak.private_bytes, now.private_bytes);
      peak.handles = std::max(peak.handles, now.handles);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Usage end = Measure();
  peak.private_bytes = std::max(peak.private_bytes, end.private_bytes);
  peak.handles = std::max(peak.handles, end.handles);
  std::printf(
      "cycles: %ld create/Translate/KillTemp/release in %.1f s (%.0f us each); private bytes "
      "%.0f KiB after %ld cycles, %.0f KiB at the end, peak %.0f KiB; handles %lu after %ld "
      "cycles, %lu at the end, peak %lu\n",
      cycles, seconds, seconds * 1e6 / static_cast<double>(cycles), KiB(warmed.private_bytes), warm,
      KiB(end.private_bytes), KiB(peak.private_bytes), warmed.handles, warm, end.handles,
      peak.handles);
  // Flat: a leak of one small allocation or one handle per cycle shows.
  constexpr SIZE_T kAllowedGrowth = 512 * 1024;
  if (end.private_bytes > warmed.private_bytes + kAllowedGrowth) {
    Fail("private bytes grew by " + std::to_string(KiB(end.private_bytes - warmed.private_bytes)) +
         " KiB over " + std::to_string(cycles - warm) + " cycles");
  }
  if (end.handles > warmed.handles + 2) {
    Fail("handle count grew from " + std::to_string(warmed.handles) + " to " +
         std::to_string(end.handles) + " over " + std::to_string(cycles - warm) + " cycles");
  }
  if (end.free_tls_slots != warmed.free_tls_slots) {
    Fail("free TLS slots went from " + std::to_string(warmed.free_tls_slots) + " to " +
         std::to_string(end.free_tls_slots) + " over " + std::to_string(cycles - warm) + " cycles");
  }
}

// A thread in an apartment of its own.
template <class Body>
std::thread InApartment(Body body) {
  return std::thread([body] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      Fail("CoInitializeEx on a worker thread");
      return;
    }
    body();
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  });
}

// What is in a directory besides `keep`: what a translation left behind.
std::vector<std::wstring> Leftovers(const std::filesystem::path& directory,
                                    const std::wstring& keep) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().native() != keep) names.push_back(entry.path().filename().native());
  }
  return names;
}

// Two translators of one class on one source share the temporary name: both
// translate at the same instant, then both read what is at the name, then
// both delete it; after both, nothing but the source is left in its
// directory.
void SharedSource(const Sample& shared, const std::filesystem::path& directory, long round,
                  long translations, int t, StepBarrier& step) {
  for (long i = 0; i < translations; ++i) {
    const std::string where = "round " + std::to_string(round) + ", shared thread " +
                              std::to_string(t) + ", translation " + std::to_string(i);
    Ref<Translator> translator = Create(shared, where);
    step.ArriveAndWait();
    const bool translated = translator && TranslateAndCheck(translator.get(), shared, where, true);
    step.ArriveAndWait();
    if (translated) CopyIsExact(shared, where);
    step.ArriveAndWait();
    if (translated) KillAndCheck(translator.get(), shared, true, where);
    step.ArriveAndWait();
    if (t != 0) continue;
    const std::vector<std::wstring> left = Leftovers(directory, shared.source);
    if (!left.empty()) {
      Fail(where + ": after both KillTemps " + std::to_string(left.size()) +
           " files are left beside the source, among them " + Utf8(left.front()));
    }
  }
}

void Rounds(const std::filesystem::path& directory, long rounds, long translations) {
  constexpr int kOwnThreads = 8;
  std::vector<Sample> own;
  for (int t = 0; t < kOwnThreads; ++t) {
    own.push_back(MakeSample(directory, L"thread" + std::to_wstring(t), t % 2 == 0));
  }
  // In a directory of its own, where nothing but the source may stay.
  const std::filesystem::path shared_directory = directory / L"shared";
  std::filesystem::create_directory(shared_directory);
  const Sample shared = MakeSample(shared_directory, L"shared", true);

  long stayed_loaded = 0;
  Usage first{};
  const auto start = std::chrono::steady_clock::now();
  for (long round = 0; round < rounds; ++round) {
    // The host's own thread, which outlives every other.
    {
      const std::string where = "round " + std::to_string(round) + ", the program's thread";
      Ref<Translator> translator = Create(own[0], where);
      if (translator && TranslateAndCheck(translator.get(), own[0], where)) {
        CopyIsExact(own[0], where);
      }
      if (translator) KillAndCheck(translator.get(), own[0], false, where);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kOwnThreads; ++t) {
      threads.push_back(InApartment([&, t] {
        for (long i = 0; i < translations && g_failures == 0; ++i) {
          const std::string where = "round " + std::to_string(round) + ", thread " +
                                    std::to_string(t) + ", translation " + std::to_string(i);
          Ref<Translator> translator = Create(own[static_cast<std::size_t>(t)], where);
          if (!translator) return;
          if (TranslateAndCheck(translator.get(), own[static_cast<std::size_t>(t)], where)) {
            CopyIsExact(own[static_cast<std::size_t>(t)], where);
          }
          KillAndCheck(translator.get(), own[static_cast<std::size_t>(t)], false, where);
        }
      }));
    }
    // Both run all their translations even after a failure elsewhere: one
    // leaving early would hold the other at the barrier for good.
    StepBarrier step(2);
    for (int t = 0; t < 2; ++t) {
      threads.push_back(InApartment(
          [&, t] { SharedSource(shared, shared_directory, round, translations, t, step); }));
    }
    for (std::thread& thread : threads) thread.join();
    CoFreeUnusedLibrariesEx(0, 0);
    if (ModuleLoaded()) ++stayed_loaded;
    if (round == 0) first = Measure();
    if (g_failures > 0) return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Usage end = Measure();
  std::printf(
      "threads: %ld rounds of the program's thread, %d threads on their own files and 2 on one "
      "source, %ld translations each, in %.1f s; the module stayed loaded after %ld of %ld "
      "rounds; private bytes %.0f KiB after round 1, %.0f KiB at the end; handles %lu after "
      "round 1, %lu at the end; free TLS slots %lu after round 1, %lu at the end\n",
      rounds, kOwnThreads, translations, seconds, stayed_loaded, rounds, KiB(first.private_bytes),
      KiB(end.private_bytes), first.handles, end.handles, first.free_tls_slots, end.free_tls_slots);
  std::printf(
      "one source: of %ld translations at the same instant %ld were refused to replace the "
      "other's copy\n",
      2 * rounds * translations, g_replacements_refused.load());
  // Once it handed out a class object the module stays for the process.
  if (stayed_loaded != rounds) {
    Fail("the module was unloaded after " + std::to_string(rounds - stayed_loaded) + " of " +
         std::to_string(rounds) + " rounds");
  }
  constexpr SIZE_T kAllowedGrowth = 1024 * 1024;
  if (end.private_bytes > first.private_bytes + kAllowedGrowth) {
    Fail("private bytes grew by " + std::to_string(KiB(end.private_bytes - first.private_bytes)) +
         " KiB over the rounds");
  }
  if (end.handles > first.handles + 4) {
    Fail("handle count grew from " + std::to_string(first.handles) + " to " +
         std::to_string(end.handles) + " over the rounds");
  }
  if (end.free_tls_slots != first.free_tls_slots) {
    Fail("free TLS slots went from " + std::to_string(first.free_tls_slots) + " to " +
         std::to_string(end.free_tls_slots) + " over the rounds");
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3) {
    std::printf("usage: load_test CYCLES ROUNDS TRANSLATIONS\n");
    return 2;
  }
  const long cycles = std::atol(args[0].c_str());
  const long rounds = std::atol(args[1].c_str());
  const long translations = std::atol(args[2].c_str());
  TempDir temp;
  const std::filesystem::path& directory = temp.path();
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  if (CallModule("DllRegisterServer")) {
    if (cycles > 0) {
      const std::vector<Sample> samples = {MakeSample(directory, L"experiment", true),
                                           MakeSample(directory, L"environment", false)};
      Cycles(samples, cycles);
    }
    CoFreeUnusedLibrariesEx(0, 0);
    if (g_failures == 0 && rounds > 0) Rounds(directory, rounds, translations);
    CoFreeUnusedLibrariesEx(0, 0);
    CallModule("DllUnregisterServer");
  }
  CoUninitialize();
  std::printf(
      "load test of the %d-bit module: private bytes from %s, handles from %s; %d failed "
      "checks\n",
      static_cast<int>(8 * sizeof(void*)), g_private_source, g_handle_source, g_failures.load());
  return g_failures == 0 ? 0 : 1;
}
