// What a host's create/Translate/KillTemp/release cycle costs against what
// any correct translation must cost, measured side by side in one process:
// (a) the floor, the file-system calls any translation needs (open and read
// the source, create a new name exclusively, write it, move it onto the
// temporary name, delete it); (b) a bare create and release of the object;
// (c) the whole cycle through Vemra.dll. Rounds alternate the three, and the
// figure is the median of the rounds' cycle / (floor + bare). A benchmark,
// run by scripts/bench.sh, not by ctest: it checks nothing of the time.
// usage: cycle_bench ROUNDS CYCLES [floor|bare|cycle]
// Prints one line per round and a summary; exits 1 when a translation or a
// floor step fails, printing what failed. Given a kind, it makes only
// ROUNDS * CYCLES calls of that kind, untimed: run twice with different
// counts under WINEDEBUG=+server, the difference of the traces' lengths is
// what one call costs in Wine server requests.
#include <Vemra.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  std::exit(1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The floor's own calls, through the same system DLLs a host's process has.
class Floor {
 public:
  explicit Floor(const std::filesystem::path& directory, const std::wstring& source)
      : source_(source),
        staging_((directory / L".floor-staging").native()),
        target_((directory / L"floor.ctmp").native()),
        buffer_(64 * 1024),
        rename_(sizeof(FILE_RENAME_INFO) + target_.size() * sizeof(wchar_t)) {
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(rename_.data());
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<DWORD>(target_.size() * sizeof(wchar_t));
    std::copy(target_.begin(), target_.end(), rename->FileName);
  }

  void Once() {
    const HANDLE in = CreateFileW(source_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) Die("floor: open " + Utf8(source_));
    DWORD got = 0;
    if (!::ReadFile(in, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr)) {
      Die("floor: read " + Utf8(source_));
    }
    const HANDLE out = CreateFileW(staging_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) Die("floor: create " + Utf8(staging_));
    DWORD put = 0;
    if (!::WriteFile(out, buffer_.data(), got, &put, nullptr) || put != got) {
      Die("floor: write " + Utf8(staging_));
    }
    if (!SetFileInformationByHandle(out, FileRenameInfo, rename_.data(),
                                    static_cast<DWORD>(rename_.size()))) {
      Die("floor: move " + Utf8(staging_) + " to " + Utf8(target_));
    }
    CloseHandle(out);
    CloseHandle(in);
    if (!DeleteFileW(target_.c_str())) Die("floor: delete " + Utf8(target_));
  }

 private:
  std::wstring source_;
  std::wstring staging_;
  std::wstring target_;
  std::vector<std::byte> buffer_;
  std::vector<std::byte> rename_;
};

Ref<::_CdtaTranslator> Create() {
  Ref<::_CdtaTranslator> translator;
  const HRESULT hr = CoCreateInstance(CLSID_CdtaTranslator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID__CdtaTranslator, translator.OutVoid());
  if (FAILED(hr)) Die("CoCreateInstance gave " + std::to_string(hr));
  return translator;
}

void Cycle(const Bstr& source) {
  Ref<::_CdtaTranslator> translator = Create();
  VARIANT_BOOL translated = VARIANT_FALSE;
  if (FAILED(translator->Translate(source.get(), &translated)) || translated != VARIANT_TRUE) {
    Die("Translate(" + Utf8(source.text()) + ") did not translate");
  }
  if (FAILED(translator->KillTemp())) Die("KillTemp failed");
}

// Microseconds per call of `step`, over `count` calls.
template <class Step>
double Time(long count, Step step) {
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) step();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
         static_cast<double>(count);
}

}  // namespace
}  // namespace vemra::test

int main(int argc, char** argv) {
  using namespace vemra::test;
  const std::string only = argc == 4 ? argv[3] : "";
  if (argc < 3 || argc > 4 || std::atol(argv[1]) <= 0 || std::atol(argv[2]) <= 0 ||
      (argc == 4 && only != "floor" && only != "bare" && only != "cycle")) {
    std::printf("usage: cycle_bench ROUNDS CYCLES [floor|bare|cycle]\n");
    return 2;
  }
  const long rounds = std::atol(argv[1]);
  const long cycles = std::atol(argv[2]);
  TempDir temp;
  const std::wstring source = (temp.path() / L"run.dat").native();
  WriteFile(source, Concat({Encode(SampleExperiment(1)), Hex({0xDE, 0xAD, 0xBE, 0xEF})}));
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) Die("CoInitializeEx");
  std::string failure;
  if (!CallModule("DllRegisterServer", failure)) Die(failure);
  {
    Floor floor(temp.path(), source);
    const Bstr filename(source);
    if (!only.empty()) {
      for (long i = 0; i < rounds * cycles; ++i) {
        if (only == "floor") floor.Once();
        if (only == "bare") Create();
        if (only == "cycle") Cycle(filename);
      }
      std::printf("%ld calls of %s\n", rounds * cycles, only.c_str());
      CallModule("DllUnregisterServer", failure);
      CoUninitialize();
      return 0;
    }
    // The caches of the platform and of COM fill during the first calls.
    Time(cycles / 10 + 1, [&] { floor.Once(); });
    Time(cycles / 10 + 1, [] { Create(); });
    Time(cycles / 10 + 1, [&] { Cycle(filename); });
    std::vector<double> floors, bares, whole, ratios;
    for (long round = 1; round <= rounds; ++round) {
      floors.push_back(Time(cycles, [&] { floor.Once(); }));
      bares.push_back(Time(cycles, [] { Create(); }));
      whole.push_back(Time(cycles, [&] { Cycle(filename); }));
      ratios.push_back(whole.back() / (floors.back() + bares.back()));
      std::printf(
          "round %ld: floor %.1f us, bare create/release %.1f us, cycle %.1f us, ratio %.3f\n",
          round, floors.back(), bares.back(), whole.back(), ratios.back());
    }
    std::printf(
        "%d-bit module, %ld rounds of %ld: median floor %.1f us, bare %.1f us, cycle %.1f us; "
        "median of the rounds' cycle / (floor + bare): %.3f (target <= 1.5)\n",
        static_cast<int>(8 * sizeof(void*)), rounds, cycles, Median(floors), Median(bares),
        Median(whole), Median(ratios));
  }
  CallModule("DllUnregisterServer", failure);
  CoUninitialize();
  return 0;
}
