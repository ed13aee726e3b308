// Writes the fuzz targets' seed inputs from the test fixtures:
//   make_fuzz_seeds SEED_DIR EXAMPLES_DIR
// gives SEED_DIR/read_record/* and SEED_DIR/translate/*. Each input is one
// control byte (see the targets) followed by a data file.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/fixtures.hpp"

namespace {

using namespace vemra;
using namespace vemra::test;
namespace fs = std::filesystem;

// Any seed of the same name is overwritten, so a rerun refreshes the directory. The control byte
// goes first because the targets take it from data[0] and treat the rest as the file.
void Seed(const fs::path& dir, const std::string& name, int control, const Bytes& file) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  const char first = static_cast<char>(control);
  out.write(&first, 1);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

Bytes Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration. The bytes are read as char and then copied, since char does not convert
  // implicitly to std::byte.
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes out(chars.size());
  std::memcpy(out.data(), chars.data(), chars.size());
  return out;
}

const Bytes kEmptyEnvironmentStart = Bytes(12);  // empty Name, zero date, empty Comments

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_fuzz_seeds SEED_DIR EXAMPLES_DIR\n";
    return 2;
  }
  const fs::path read = fs::path(argv[1]) / "read_record";
  const fs::path translate = fs::path(argv[1]) / "translate";
  const Bytes trailer = Hex({0xDE, 0xAD, 0xBE, 0xEF});

  MdtaHeader two_dimensional = SampleEnvironment(1);
  // The first dimension passes the 16-bit rules (lower 1, upper 1), so it is the second dimension
  // that makes re-basing end in a subscript error.
  two_dimensional.EnvironmentLabels.Units.dims = {{1, 1}, {2, 5}};
  // No elements, though the other counts multiply past 2^64.
  MdtaHeader empty_product = SampleEnvironment(1);
  // The first dimension is range-checked before the dimensions are counted: its upper bound is 1 +
  // 4294967295 - 1, so the expected verdict is overflow, not subscript.
  empty_product.EnvironmentLabels.Units = {{{0xFFFFFFFF, 1}, {0xFFFFFFFF, 2}, {0, 3}}, {}};
  MdtaHeader last_index = SampleEnvironment(1);
  // The index after the last element is 32767, which still fits, so this array re-bases.
  last_index.EnvironmentLabels.Units = UnitArray(32766, 1);
  MdtaHeader past_last_index = SampleEnvironment(1);
  // Lower and upper bound both fit at 32767, but the index after the last element would be 32768,
  // so this one overflows.
  past_last_index.EnvironmentLabels.Units = UnitArray(32767, 1);
  MdtaHeader empty_arrays = SampleEnvironment(1);
  // With no elements the upper bound is -32767 + 0 - 1 = -32768, the smallest that fits. A lower
  // bound one less would overflow.
  empty_arrays.EnvironmentLabels.Label = LabelArray<MdtaColumnLabel>(-32767, 0);
  const Bytes worked_example =
      Hex({0x02, 0x00, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,
           0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
           0x01, 0x00, 0x78, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x01,
           0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x67, 0x01, 0x00});
  // Headers that lie: four billion elements, or 65535 dimensions, in a few bytes.
  const Bytes huge_count =
      Concat({kEmptyEnvironmentStart, Hex({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}), Bytes(8)});
  // 65535 dimensions of 8 bytes each would need 524280 bytes, while the 16 that follow hold two.
  const Bytes many_dimensions = Concat({kEmptyEnvironmentStart, Hex({0xFF, 0xFF}), Bytes(16)});
  // Records longer than two of the reader's 64 KiB buffers, so that a run
  // crosses real refills, with a text split across them.
  constexpr std::size_t kPastTwoBuffers = 2 * 64 * 1024 + 4096;
  MdtaHeader long_environment = SampleEnvironment(1);
  long_environment.EnvironmentLabels.Units = UnitArray(1, 25000);
  ExpConfig long_experiment = SampleExperiment(2);
  long_experiment.Urine.Units = UnitArray(2, 25000);
  for (const Bytes& record : {Encode(long_environment), Encode(long_experiment)}) {
    // The threshold is 135168 bytes. This runs before the first Seed call, so a sample that has
    // become too short leaves no seeds written.
    if (record.size() < kPastTwoBuffers) {
      std::cerr << "make_fuzz_seeds: a long record has only " << record.size() << " bytes\n";
      return 1;
    }
  }

  // Both directories get the same records, but the translate seeds carry four bytes after the
  // record, which the translation must copy unchanged.
  for (const auto& [dir, extra] : {std::pair{read, Bytes()}, std::pair{translate, trailer}}) {
    // The shift leaves bit 0 clear for the record type: 3 << 1 is 6, and 1 | 6 = 7 selects the
    // environment record with 3-byte chunks.
    const int odd_reads = dir == read ? 3 << 1 : 1 << 1;  // 3-byte chunks, 97-byte reads
    Seed(dir, "experiment", 0, Concat({Encode(SampleExperiment(1)), extra}));
    Seed(dir, "experiment-negative-bounds-odd-reads", odd_reads,
         Concat({Encode(SampleExperiment(-3)), extra}));
    Seed(dir, "experiment-empty", 0, Concat({Bytes(1596), extra}));
    Seed(dir, "environment", 1, Concat({Encode(SampleEnvironment(1)), extra}));
    Seed(dir, "environment-worked-example-odd-reads", 1 | odd_reads,
         Concat({worked_example, extra}));
    // The 18 bytes are the 12 of the empty start, two zero dimension counts and a last 2-byte
    // field. An array without dimensions decodes but cannot be re-based.
    Seed(dir, "environment-empty", 1, Concat({Bytes(18), extra}));
    Seed(dir, "environment-two-dimensions", 1, Concat({Encode(two_dimensional), extra}));
    Seed(dir, "environment-empty-dimension-huge-product", 1,
         Concat({Encode(empty_product), extra}));
    Seed(dir, "environment-last-index-32766", 1, Concat({Encode(last_index), extra}));
    Seed(dir, "environment-index-past-32767", 1, Concat({Encode(past_last_index), extra}));
    Seed(dir, "environment-no-elements", 1, Concat({Encode(empty_arrays), extra}));
    // This seed and the next go without the trailer, as their headers already promise more data
    // than follows.
    Seed(dir, "environment-huge-count", 1, huge_count);
    Seed(dir, "environment-many-dimensions", 1, many_dimensions);
    Seed(dir, "environment-past-two-buffers", 1, Concat({Encode(long_environment), extra}));
    Seed(dir, "experiment-past-two-buffers", 0, Concat({Encode(long_experiment), extra}));
  }
  // The example files are used whole, with no limit on the size of a read.
  Seed(translate, "example-experiment", 0, Slurp(fs::path(argv[2]) / "experiment.dat"));
  Seed(translate, "example-environment", 1, Slurp(fs::path(argv[2]) / "environment.dat"));
  return 0;
}
