// Writes a data file for scripts/bench.sh:
//   make_bench_file typical SIZE PATH   a typical experiment record, then
//                                       measurement bytes up to SIZE bytes
//   make_bench_file largest PATH        the largest experiment record alone
//   make_bench_file claimed N PATH      an environment file whose Units claim
//                                       2^N empty texts, sparse: 2^(N+1) bytes
//                                       of zeros that take no room on disk
//   make_bench_file many N DIR          N files of a typical experiment record
//                                       alone, DIR/f00000.dat and on
// Prints the record's encoded size.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_records.hpp"
#include "records/record_writer.hpp"

namespace {

int WriteClaimed(int exponent, const char* path) {
  using namespace vemra;
  MdtaHeader header;
  header.EnvironmentLabels.Label = DynamicArray<MdtaColumnLabel>::OneDimensional(0, {});
  header.EnvironmentLabels.Units = DynamicArray<Text>::OneDimensional(0, {});
  VectorSink sink;
  WriteRecord(sink, header);
  std::vector<std::byte> bytes = std::move(sink.Bytes());
  // The Units count, then its elements: empty texts are two zero bytes each,
  // and so is UpperBound, so the rest is a hole.
  const std::uint64_t count = std::uint64_t{1} << exponent;
  const std::size_t count_at = bytes.size() - 2 - 8;
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[count_at + i] = static_cast<std::byte>(count >> (8 * i));
  }
  bytes.resize(bytes.size() - 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::filesystem::resize_file(path, bytes.size() + 2 * count + 2);
  std::cout << bytes.size() + 2 * count + 2 << '\n';
  return 0;
}

int WriteMany(int count, const std::string& directory) {
  using namespace vemra;
  VectorSink sink;
  WriteRecord(sink, bench::TypicalExperiment());
  const std::vector<std::byte>& bytes = sink.Bytes();
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%05d.dat", i);
    std::ofstream out(directory + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      std::cerr << "make_bench_file: cannot write " << directory + name << '\n';
      return 1;
    }
  }
  std::cout << bytes.size() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vemra;
  const std::string kind = argc > 1 ? argv[1] : "";
  if (!((kind == "typical" && argc == 4) || (kind == "largest" && argc == 3) ||
        (kind == "claimed" && argc == 4) || (kind == "many" && argc == 4))) {
    std::cerr << "usage: make_bench_file typical SIZE PATH | largest PATH | claimed N PATH | "
                 "many N DIR\n";
    return 2;
  }
  if (kind == "claimed") return WriteClaimed(std::stoi(argv[2]), argv[3]);
  if (kind == "many") return WriteMany(std::stoi(argv[2]), argv[3]);
  const ExpConfig record =
      kind == "typical" ? bench::TypicalExperiment() : bench::LargestExperiment();
  VectorSink sink;
  WriteRecord(sink, record);
  const std::vector<std::byte>& bytes = sink.Bytes();
  std::ofstream out(argv[argc - 1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));

  if (kind == "typical") {
    // Measurement data after the record: bytes that neither compress nor
    // leave holes, so the copy moves every one of them.
    std::uint64_t left =
        std::stoull(argv[2]) - std::min<std::uint64_t>(std::stoull(argv[2]), bytes.size());
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    while (left != 0) {
      for (std::uint64_t& word : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
      const std::uint64_t part = std::min<std::uint64_t>(left, block.size() * sizeof block[0]);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(part));
      left -= part;
    }
  }
  if (!out.good()) {
    std::cerr << "make_bench_file: cannot write " << argv[argc - 1] << '\n';
    return 1;
  }
  std::cout << bytes.size() << '\n';
  return 0;
}
