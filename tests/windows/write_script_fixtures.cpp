// Writes the data files that the script clients translate, each with the
// bytes its translation must give: the same record with every dynamic array
// starting at 0, followed by the same trailing bytes; and overflow.dat, an
// experiment file whose last array runs from 1 to 32767, which cannot start
// at 0 (its copy is left equal to it).
// usage: write_script_fixtures DIRECTORY
#include <cstdio>
#include <filesystem>

#include "support/fixtures.hpp"

int main(int argc, char** argv) {
  using namespace vemra::test;
  if (argc != 2) {
    std::printf("usage: write_script_fixtures DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  const Bytes trailer = Hex({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x80, 0x9D, 0xFF});
  auto overflow = SampleExperiment(1);
  overflow.UDT.Units.dims.front() = {32767, 1};
  overflow.UDT.Units.elements.assign(32767, "u");
  const Bytes overflowing = Concat({Encode(overflow), trailer});
  const struct {
    const char* name;
    Bytes source;
    Bytes expected;
  } files[] = {
      {"experiment", Concat({Encode(SampleExperiment(1)), trailer}),
       Concat({Encode(SampleExperiment(0)), trailer})},
      {"environment", Concat({Encode(SampleEnvironment(3)), trailer}),
       Concat({Encode(SampleEnvironment(0)), trailer})},
      {"overflow", overflowing, overflowing},
  };
  for (const auto& file : files) {
    for (const auto& [suffix, bytes] :
         {std::pair{".dat", &file.source}, std::pair{".expected", &file.expected}}) {
      const std::filesystem::path path = directory / (std::string(file.name) + suffix);
      WriteFile(path, *bytes);
      if (ReadFile(path) != *bytes) {
        std::printf("cannot write %s\n", path.string().c_str());
        return 1;
      }
    }
  }
  return 0;
}
