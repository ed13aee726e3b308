// The in-memory cost of a translation's own work on one record against two
// yardsticks measured in the same run: memcpy of the record's bytes, and the
// bounds-checked walk over the same bytes (the chain of dependent loads that
// any reader of the format must follow). BM_Translation is everything a
// translation does beyond the file copy: the scan of the source's record, the
// re-basing checks and the patch of the lower bounds; its x_walk counter is its time over the
// walk's, target 2 or less. The typed path (decode into records, re-base, encode) is measured too,
// as the tests, tools and fuzzers use it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench_records.hpp"
#include "records/record_reader.hpp"
#include "records/record_walker.hpp"
#include "records/record_writer.hpp"
#include "support/typed_rebase.hpp"
#include "translator/rebase.hpp"
#include "translator/record_scan.hpp"

namespace vemra::bench {
namespace {

using Bytes = std::vector<std::byte>;

// Writes into memory that is already there, as the copy's pages are.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(Bytes& buffer) : buffer_(buffer) {}
  void Write(std::span<const std::byte> bytes) override {
    std::memcpy(buffer_.data() + written_, bytes.data(), bytes.size());
    written_ += bytes.size();
  }

 private:
  Bytes& buffer_;
  std::size_t written_ = 0;
};

struct Sample {
  ExpConfig record;
  Bytes bytes;
};

const Sample& Get(bool largest) {
  static const Sample* samples[2] = {};
  const Sample*& sample = samples[largest ? 1 : 0];
  if (sample == nullptr) {
    auto* made = new Sample{largest ? LargestExperiment() : TypicalExperiment(), {}};
    VectorSink sink;
    WriteRecord(sink, made->record);
    made->bytes = std::move(sink.Bytes());
    sample = made;
  }
  return *sample;
}

void Label(benchmark::State& state, const Sample& sample) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes.size()));
  state.SetLabel(std::to_string(sample.bytes.size()) + " bytes");
}

void RoundTrip(const Sample& sample, Bytes& out) {
  MemorySource source(sample.bytes);
  ExpConfig record;
  ReadRecord(source, kExpConfigLayout, &record);
  test::RebaseArrays(kExpConfigLayout, &record);
  BufferSink sink(out);
  WriteRecord(sink, kExpConfigLayout, &record);
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
}

// The best of a few timed runs of `work`, in seconds per run.
template <class Work>
double BestSeconds(Work&& work, int runs = 20) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    int repeats = 0;
    std::chrono::duration<double> spent{};
    do {
      work();
      ++repeats;
      spent = std::chrono::steady_clock::now() - start;
    } while (spent.count() < 0.005);
    best = std::min(best, spent.count() / repeats);
  }
  return best;
}

double MemcpySeconds(const Bytes& from, Bytes& to) {
  return BestSeconds([&] {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  });
}

// The walk alone: every length and count checked, nothing looked at.
struct BareWalk final : WalkVisitor {
  static constexpr bool kWantsPlain = false;
  static constexpr bool kWantsTexts = false;
  static constexpr bool kWantsElements = false;
};

std::uint64_t Walk(const Bytes& bytes) {
  MemorySource source(bytes);
  BareWalk visitor;
  return WalkRecord(source, kExpConfigLayout, visitor);
}

// The floor of any reader of this format: the experiment record's items
// written out by hand as one chain of bounds-checked steps, each length read
// before the next item can be found, with nothing else kept.
class Chain {
 public:
  explicit Chain(const Bytes& bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::uint64_t Walk(const Bytes& bytes) {
    Text();  // Name
    Skip(8);
    Text();                              // Comment
    Skip(20), Text(), Skip(2);           // MiscConfig up to RefN
    for (int i = 0; i < 5; ++i) Text();  // VolUnits .. Heat
    Skip(12), Text(), Skip(4), Text();   // K1..K3, AccUnits, EffMass, PrintIt
    Skip(12), Text(), Text();            // ActFreq .. Notes, CalInfo
    for (int set = 0; set < 7; ++set) {
      for (std::uint64_t n = Header(); n != 0; --n) Text(), Skip(2), Text(), Skip(2);
      for (std::uint64_t n = Header(); n != 0; --n) Text();
      Skip(2);  // UpperBound
    }
    for (int cage = 0; cage < 32; ++cage) {
      Text(), Text(), Skip(8);
      for (int i = 0; i < 16; ++i) Text();
      Skip(2);
    }
    return static_cast<std::uint64_t>(at_ - bytes.data());
  }

 private:
  void Need(std::size_t size) const {
    if (static_cast<std::size_t>(end_ - at_) < size) throw std::runtime_error("short");
  }
  void Skip(std::size_t size) {
    Need(size);
    at_ += size;
  }
  void Text() {
    Need(2);
    std::uint16_t length;
    std::memcpy(&length, at_, 2);
    Skip(2 + std::size_t{length});
  }
  std::uint64_t Header() {
    Need(2);
    std::uint16_t dimensions;
    std::memcpy(&dimensions, at_, 2);
    Skip(2);
    std::uint64_t total = dimensions == 0 ? 0 : 1;
    for (std::uint16_t d = 0; d < dimensions; ++d) {
      Need(8);
      std::uint32_t count;
      std::memcpy(&count, at_, 4);
      at_ += 8;
      total *= count;
    }
    return total;
  }

  const std::byte* at_;
  const std::byte* end_;
};

double WalkSeconds(const Bytes& bytes) {
  return BestSeconds([&] { benchmark::DoNotOptimize(Walk(bytes)); });
}

// A translation's own work on a record whose copy is already in `copy`.
void Translation(const Bytes& source_bytes, Bytes& copy) {
  MemorySource source(source_bytes);
  const RecordScan scan = ScanRecord(source, kExpConfigLayout);
  CheckArrays(scan);
  for (const std::uint64_t offset : LowerBoundsToZero(scan)) {
    std::memset(copy.data() + offset, 0, sizeof(std::int32_t));
  }
  benchmark::DoNotOptimize(copy.data());
  benchmark::ClobberMemory();
}

void BM_Memcpy(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  Bytes out(sample.bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), sample.bytes.data(), sample.bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Label(state, sample);
}

void BM_Read(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  for (auto _ : state) {
    MemorySource source(sample.bytes);
    ExpConfig record;
    ReadRecord(source, kExpConfigLayout, &record);
    benchmark::DoNotOptimize(record);
  }
  Label(state, sample);
}

void BM_Rebase(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  ExpConfig record = sample.record;
  for (auto _ : state) {
    // Each run re-bases from the file's lower bound 1, as a translation does.
    for (MeasurementLabel* set : {&record.Meta, &record.Feed, &record.Urine, &record.Drink,
                                  &record.Act, &record.Temp, &record.UDT}) {
      set->Label.dims.front().lower = 1;
      set->Units.dims.front().lower = 1;
    }
    test::RebaseArrays(kExpConfigLayout, &record);
    benchmark::DoNotOptimize(record);
  }
  Label(state, sample);
}

// What holding the record in memory costs before a byte is decoded: making
// room for every element (80 bytes per column label, 32 per text, against 8
// and 2 plus text bytes in the file) and releasing it again.
void BM_RecordMemory(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  for (auto _ : state) {
    ExpConfig record;
    for (auto [set, from] :
         {std::pair{&record.Meta, &sample.record.Meta},
          std::pair{&record.Feed, &sample.record.Feed},
          std::pair{&record.Urine, &sample.record.Urine},
          std::pair{&record.Drink, &sample.record.Drink},
          std::pair{&record.Act, &sample.record.Act}, std::pair{&record.Temp, &sample.record.Temp},
          std::pair{&record.UDT, &sample.record.UDT}}) {
      set->Label.elements.resize(from->Label.elements.size());
      set->Units.elements.resize(from->Units.elements.size());
    }
    benchmark::DoNotOptimize(record);
  }
  Label(state, sample);
}

void BM_Write(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  Bytes out(sample.bytes.size());
  for (auto _ : state) {
    BufferSink sink(out);
    WriteRecord(sink, kExpConfigLayout, &sample.record);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Label(state, sample);
}

void BM_RoundTrip(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  Bytes out(sample.bytes.size());
  RoundTrip(sample, out);  // warm the allocator and the pages
  const double memcpy_seconds = MemcpySeconds(sample.bytes, out);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) RoundTrip(sample, out);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (out != sample.bytes) {
    // Lower bounds 1 became 0; anything else would be a fault.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < out.size(); ++i) differing += out[i] != sample.bytes[i] ? 1 : 0;
    if (differing != 14) state.SkipWithError("the round trip changed more than lower bounds");
  }
  Label(state, sample);
  // Time per round trip over time per memcpy of the same bytes.
  state.counters["x_memcpy"] =
      spent.count() / static_cast<double>(state.iterations()) / memcpy_seconds;
}

void BM_Walk(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(Walk(sample.bytes));
  Label(state, sample);
  // The walk over the hand-written chain, both timed the same way in
  // alternating runs, so that a busy machine weighs on both alike.
  double walk_seconds = 1e9;
  double chain_seconds = 1e9;
  for (int round = 0; round < 5; ++round) {
    walk_seconds = std::min(walk_seconds,
                            BestSeconds([&] { benchmark::DoNotOptimize(Walk(sample.bytes)); }, 4));
    chain_seconds =
        std::min(chain_seconds, BestSeconds(
                                    [&] {
                                      Chain chain(sample.bytes);
                                      benchmark::DoNotOptimize(chain.Walk(sample.bytes));
                                    },
                                    4));
  }
  state.counters["x_chain"] = walk_seconds / chain_seconds;
}

void BM_Chain(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  for (auto _ : state) {
    Chain chain(sample.bytes);
    if (chain.Walk(sample.bytes) != sample.bytes.size()) state.SkipWithError("not the record");
  }
  Label(state, sample);
}

void BM_Translation(benchmark::State& state) {
  const Sample& sample = Get(state.range(0) != 0);
  Bytes copy = sample.bytes;
  const double walk_seconds = WalkSeconds(sample.bytes);
  Bytes scratch(sample.bytes.size());
  const double memcpy_seconds = MemcpySeconds(sample.bytes, scratch);
  double spent = 0;
  for (auto _ : state) {
    // Each run starts from the copy as the file copy leaves it.
    std::memcpy(copy.data(), sample.bytes.data(), copy.size());
    const auto start = std::chrono::steady_clock::now();
    Translation(sample.bytes, copy);
    const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(run.count());
    spent += run.count();
  }
  Label(state, sample);
  const double per_run = spent / static_cast<double>(state.iterations());
  state.counters["x_walk"] = per_run / walk_seconds;
  state.counters["x_memcpy"] = per_run / memcpy_seconds;
  state.counters["walk_x_memcpy"] = walk_seconds / memcpy_seconds;
}

// 0: a typical experiment record; 1: the largest one.
BENCHMARK(BM_Walk)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Translation)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordMemory)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rebase)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vemra::bench

BENCHMARK_MAIN();
