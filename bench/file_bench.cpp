// A whole translation of a file in the page cache through the native file
// system (Translate and KillTemp, one process), and the part of it that
// reads the source's record range a second time to notice a writer busy on
// the source: its share of the translation is its x_translate counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bench_records.hpp"
#include "records/record_writer.hpp"
#include "translator/record_recheck.hpp"
#include "translator/translator.hpp"

namespace vemra::bench {
namespace {

namespace fs = std::filesystem;

// A data file of the typical (0) or the largest (1) record, with 64 KiB after it.
struct SampleFile {
  fs::path dir;
  fs::path source;
  std::uint64_t record_size = 0;
};

const SampleFile& File(bool largest) {
  static SampleFile* files[2] = {};
  SampleFile*& file = files[largest ? 1 : 0];
  if (file == nullptr) {
    file = new SampleFile;
    file->dir = fs::temp_directory_path() /
                ("vemra-bench-" + std::to_string(std::random_device{}()) + (largest ? "-l" : "-t"));
    fs::create_directories(file->dir);
    file->source = file->dir / "run.dat";
    VectorSink sink;
    WriteRecord(sink, largest ? LargestExperiment() : TypicalExperiment());
    file->record_size = sink.Bytes().size();
    sink.Bytes().resize(sink.Bytes().size() + (64 << 10));
    std::ofstream(file->source, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.Bytes().data()),
               static_cast<std::streamsize>(sink.Bytes().size()));
  }
  return *file;
}

// The system calls any correct translation needs, and nothing else: open
// and read the source's record, create a new file exclusively, write the
// record into it, have the kernel copy the rest, move it onto its name and,
// for KillTemp, delete it.
void Floor(const SampleFile& file, std::vector<std::byte>& buffer) {
  const std::string source = file.source.native();
  const std::string staging = (file.dir / ".floor-staging").native();
  const std::string target = (file.dir / "floor.ctmp").native();
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (in < 0 || out < 0) std::abort();
  const ssize_t got = ::pread(in, buffer.data(), buffer.size(), 0);
  if (got <= 0 || ::pwrite(out, buffer.data(), static_cast<std::size_t>(got), 0) != got) {
    std::abort();
  }
  off_t from = got;
  off_t to = got;
  while (::copy_file_range(in, &from, out, &to, std::size_t{1} << 30, 0) > 0) {
  }
  ::close(in);
  if (::rename(staging.c_str(), target.c_str()) != 0) std::abort();
  ::close(out);
  ::unlink(target.c_str());
}

void TranslateAndKill(const SampleFile& file) {
  Translator translator(kCdtaKind);
  if (!translator.Translate(file.source.native())) std::abort();
  translator.KillTemp();
}

// The best of `runs` runs of `work`, in seconds.
template <class Work>
double BestRun(Work&& work, int runs = 20) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_TranslateFile(benchmark::State& state) {
  const SampleFile& file = File(state.range(0) != 0);
  for (auto _ : state) {
    Translator translator(kCdtaKind);
    if (!translator.Translate(file.source.native())) {
      state.SkipWithError(translator.ErrorDescription().c_str());
      break;
    }
    translator.KillTemp();
  }
  state.SetLabel(std::to_string(file.record_size) + "-byte record");
  // Translate and KillTemp over the system-call floor, both timed the same
  // way in alternating runs, so that a busy machine weighs on both alike.
  std::vector<std::byte> buffer(file.record_size);
  double floor_seconds = 1e9;
  double translate_seconds = 1e9;
  for (int round = 0; round < 10; ++round) {
    floor_seconds = std::min(floor_seconds, BestRun([&] { Floor(file, buffer); }, 5));
    translate_seconds = std::min(translate_seconds, BestRun([&] { TranslateAndKill(file); }, 5));
  }
  state.counters["x_floor"] = translate_seconds / floor_seconds;
}

void BM_SecondRead(benchmark::State& state) {
  const SampleFile& file = File(state.range(0) != 0);
  // The copy as a translation leaves it before the second read.
  const fs::path copy_path = file.dir / "copy.ctmp";
  fs::copy_file(file.source, copy_path, fs::copy_options::overwrite_existing);
  const auto source = NativeFileSystem().OpenSource(file.source.native());
  const auto target = NativeFileSystem().OpenTarget(copy_path.native());
  const auto copy = NativeFileSystem().OpenSource(copy_path.native());
  const double translate_seconds = BestRun([&] { TranslateAndKill(file); });
  double spent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Read back from the copy as a whole: a record larger than one chunk.
    if (!SourceStillHolds(*source, *copy, file.record_size, file.record_size, {})) std::abort();
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetLabel(std::to_string(file.record_size) + "-byte record");
  state.counters["x_translate"] =
      spent / static_cast<double>(state.iterations()) / translate_seconds;
}

// 0: a typical experiment record; 1: the largest one.
BENCHMARK(BM_TranslateFile)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecondRead)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vemra::bench
