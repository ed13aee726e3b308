// Vemra.dll under load, in one process: many create/Translate/KillTemp/release
// cycles with private bytes and handle count flat, then rounds of threads,
// each in an apartment of its own, translating at once, with the module
// unloaded (CoFreeUnusedLibraries) and loaded again between rounds. Every
// translation's outcome and the copy's bytes are checked, nothing else of
// how the translator handles its files. Prints the figures it measured.
// usage: load_test [--shared-source] [--flat-across-reloads] CYCLES ROUNDS TRANSLATIONS
// CYCLES single-threaded cycles, after which private bytes and handles must
// be where they were after the first cycles. ROUNDS rounds in which this
// program's own thread translates once and then 8 threads translate files of
// their own, TRANSLATIONS each. --shared-source adds 2 threads per round that
// translate one source at once; --flat-across-reloads holds private bytes
// and handles flat over the rounds too (else they are only reported). The
// module is the
// Vemra.dll beside this program; it registers itself for the run and is
// unregistered at the end. Prints one FAIL line per failed check and exits 1
// if there was any.
#include <Vemra.h>
#include <psapi.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.hpp"
#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

std::atomic<int> g_failures{0};
std::mutex g_print;

void Fail(const std::string& what) {
  std::lock_guard lock(g_print);
  if (++g_failures <= 20) std::printf("FAIL: %s\n", what.c_str());
}

// The bytes of a file, read as a host reads a copy: sharing everything, so
// that no translation is kept from replacing or deleting it meanwhile.
bool ReadShared(const std::wstring& path, Bytes& out) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  out.resize(ok ? static_cast<std::size_t>(size.QuadPart) : 0);
  DWORD read = 0;
  ok = ok && (out.empty() ||
              (::ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &read, nullptr) &&
               read == out.size()));
  CloseHandle(file);
  return ok;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Private bytes and open handles as GetProcessMemoryInfo and
// GetProcessHandleCount give them. Wine 8 answers 0 for both; there the
// commit charge is taken from PagefileUsage, which Windows reports equal to
// PrivateUsage, and the handles are counted one by one.
struct Usage {
  SIZE_T private_bytes = 0;
  DWORD handles = 0;
};
const char* g_private_source = "PrivateUsage";
const char* g_handle_source = "GetProcessHandleCount";
DWORD CountHandles() {
  DWORD count = 0;
  DWORD flags = 0;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}
Usage Measure() {
  Usage usage;
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters)) {
    usage.private_bytes = counters.PrivateUsage;
    if (usage.private_bytes == 0) {
      usage.private_bytes = counters.PagefileUsage;
      g_private_source = "PagefileUsage";
    }
  }
  if (!GetProcessHandleCount(GetCurrentProcess(), &usage.handles) || usage.handles == 0) {
    usage.handles = CountHandles();
    g_handle_source = "handles counted one by one";
  }
  return usage;
}
double KiB(SIZE_T bytes) { return static_cast<double>(bytes) / 1024.0; }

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

struct Seen {
  VARIANT_BOOL alive = 0;
  LONG error = 0;
  std::wstring temp_file;
  std::wstring description;
};
Seen Read(Translator* translator) {
  Seen seen;
  Bstr temp_file;
  Bstr description;
  CdtaError error{};
  translator->get_IsTempAlive(&seen.alive);
  translator->get_Error(&error);
  translator->get_TempFile(temp_file.Out());
  translator->get_ErrorDescription(description.Out());
  seen.error = static_cast<LONG>(error);
  seen.temp_file = temp_file.text();
  seen.description = description.text();
  return seen;
}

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
// copy meanwhile, so either outcome of the deletion is allowed.
void KillAndCheck(Translator* translator, const Sample& sample, bool shared,
                  const std::string& where) {
  if (FAILED(translator->KillTemp())) Fail(where + ": KillTemp failed");
  const Seen seen = Read(translator);
  const bool outcome_ok =
      seen.error == sample.no_error || (shared && seen.error == sample.no_error + 2);
  if (!outcome_ok || seen.alive != VARIANT_FALSE || !seen.temp_file.empty()) {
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

struct RoundOptions {
  bool shared_source = false;
  bool flat_across_reloads = false;
};

void Rounds(const std::filesystem::path& directory, long rounds, long translations,
            RoundOptions options) {
  constexpr int kOwnThreads = 8;
  std::vector<Sample> own;
  for (int t = 0; t < kOwnThreads; ++t) {
    own.push_back(MakeSample(directory, L"thread" + std::to_wstring(t), t % 2 == 0));
  }
  const Sample shared = MakeSample(directory, L"shared", true);

  long unloaded = 0;
  Usage first{};
  const auto start = std::chrono::steady_clock::now();
  for (long round = 0; round < rounds; ++round) {
    // The host's own thread, which outlives every unload of the module.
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
    // Two translators of one class on one source share the temporary name:
    // both translate at once, the later copy replacing the earlier; then both
    // read it, then both delete it.
    std::barrier step(2);
    for (int t = 0; options.shared_source && t < 2; ++t) {
      threads.push_back(InApartment([&, t] {
        for (long i = 0; i < translations; ++i) {
          const std::string where = "round " + std::to_string(round) + ", shared thread " +
                                    std::to_string(t) + ", translation " + std::to_string(i);
          Ref<Translator> translator = Create(shared, where);
          step.arrive_and_wait();
          const bool translated =
              translator && TranslateAndCheck(translator.get(), shared, where, true);
          step.arrive_and_wait();
          if (translated) CopyIsExact(shared, where);
          step.arrive_and_wait();
          if (translated) KillAndCheck(translator.get(), shared, true, where);
          step.arrive_and_wait();
          if (t == 0 && Exists(shared.copy)) Fail(where + ": both KillTemps left the copy");
        }
      }));
    }
    for (std::thread& thread : threads) thread.join();
    CoFreeUnusedLibrariesEx(0, 0);
    if (!ModuleLoaded()) ++unloaded;
    if (round == 0) first = Measure();
    if (g_failures > 0) return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Usage end = Measure();
  const double reloads = static_cast<double>(std::max(rounds - 1, 1L));
  std::printf(
      "threads: %ld rounds of the program's thread and %d threads on their own files%s, %ld "
      "translations each, in %.1f s; the module unloaded after %ld of %ld rounds; private bytes "
      "%.0f KiB after round 1, %.0f KiB at the end (%+.1f KiB a reload); handles %lu after round "
      "1, %lu at the end (%+.2f a reload)\n",
      rounds, kOwnThreads, options.shared_source ? " and 2 on one source" : "", translations,
      seconds, unloaded, rounds, KiB(first.private_bytes), KiB(end.private_bytes),
      (KiB(end.private_bytes) - KiB(first.private_bytes)) / reloads, first.handles, end.handles,
      (static_cast<double>(end.handles) - static_cast<double>(first.handles)) / reloads);
  if (options.shared_source) {
    std::printf(
        "one source: %ld of %ld simultaneous translations refused to replace the other's "
        "copy while it was open\n",
        g_replacements_refused.load(), 2 * rounds * translations);
  }
  if (unloaded != rounds) {
    Fail("the module stayed loaded after " + std::to_string(rounds - unloaded) + " of " +
         std::to_string(rounds) + " rounds");
  }
  if (!options.flat_across_reloads) return;
  constexpr SIZE_T kAllowedGrowth = 1024 * 1024;
  if (end.private_bytes > first.private_bytes + kAllowedGrowth) {
    Fail("private bytes grew by " + std::to_string(KiB(end.private_bytes - first.private_bytes)) +
         " KiB over the rounds");
  }
  if (end.handles > first.handles + 4) {
    Fail("handle count grew from " + std::to_string(first.handles) + " to " +
         std::to_string(end.handles) + " over the rounds");
  }
}

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

// Calls one of the module's registration entry points, then lets the module go.
bool CallModule(const char* name) {
  const std::wstring path = ProgramDirectory() + L"Vemra.dll";
  const HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    Fail("cannot load " + Utf8(path));
    return false;
  }
  const auto entry =
      reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  const bool ok = entry != nullptr && SUCCEEDED(entry());
  if (!ok) Fail(std::string(name) + " of " + Utf8(path));
  FreeLibrary(module);
  return ok;
}

}  // namespace
}  // namespace vemra::test

int main(int argc, char** argv) {
  using namespace vemra::test;
  std::vector<std::string> args(argv + 1, argv + argc);
  RoundOptions options;
  while (!args.empty() && args.front().starts_with("--")) {
    if (args.front() == "--shared-source") {
      options.shared_source = true;
    } else if (args.front() == "--flat-across-reloads") {
      options.flat_across_reloads = true;
    } else {
      break;
    }
    args.erase(args.begin());
  }
  if (args.size() != 3) {
    std::printf(
        "usage: load_test [--shared-source] [--flat-across-reloads] CYCLES ROUNDS TRANSLATIONS\n");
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
    if (g_failures == 0 && rounds > 0) Rounds(directory, rounds, translations, options);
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
