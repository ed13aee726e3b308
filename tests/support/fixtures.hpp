/*
 * Turns short, readable values into records, record bytes and files on disk, and reads them back
 * for comparison. The sample builders fill records whose arrays start at a chosen lower bound;
 * Encode and Decode then run the record writer and reader purely in memory. WriteFile and ReadFile
 * carry the same bytes to and from disk, usually under a TempDir, whose destructor clears what a
 * test left there.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "platform/path.hpp"
#include "records/record_reader.hpp"
#include "records/record_writer.hpp"

// Small builders for test records and files, from readable values.
namespace vemra::test {

using Bytes = std::vector<std::byte>;

// Each value is cut to its low 8 bits, so 0x1AB would silently become 0xAB.
inline Bytes Hex(std::initializer_list<int> values) {
  Bytes out;
  for (int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

template <class Record>
Bytes Encode(const Record& record) {
  VectorSink sink;
  WriteRecord(sink, record);
  return sink.Bytes();
}

// Bytes after the record raise no complaint here; a test that cares about them asks for `consumed`
// and compares it with the size.
template <class Record>
Record Decode(const Bytes& bytes, std::uint64_t* consumed = nullptr) {
  MemorySource source(bytes);
  Record record{};
  const std::uint64_t used = ReadRecord(source, LayoutOf<Record>(), &record);
  if (consumed != nullptr) *consumed = used;
  return record;
}

template <class Label>
DynamicArray<Label> LabelArray(std::int32_t lower, std::size_t count) {
  std::vector<Label> labels;
  for (std::size_t i = 0; i < count; ++i) {
    // A count of 3 gives L0/1/"0.00"/8, L1/2/""/9 and L2/3/"0.00"/10. The 16-bit numbers wrap in
    // very long arrays, but the "L" texts stay distinct.
    labels.push_back({"L" + std::to_string(i), static_cast<std::int16_t>(i + 1),
                      i % 2 == 0 ? "0.00" : "", static_cast<std::int16_t>(8 + i)});
  }
  return DynamicArray<Label>::OneDimensional(lower, std::move(labels));
}

// Every third unit, from index 1 on, is empty: a count of 4 gives "u0", "", "u2", "u3".
inline DynamicArray<Text> UnitArray(std::int32_t lower, std::size_t count) {
  std::vector<Text> units;
  for (std::size_t i = 0; i < count; ++i)
    units.push_back(i % 3 == 1 ? "" : "u" + std::to_string(i));
  return DynamicArray<Text>::OneDimensional(lower, std::move(units));
}

// An experiment record whose 14 arrays all start at `lower`, with texts in
// every kind of field.
inline ExpConfig SampleExperiment(std::int32_t lower = 1) {
  ExpConfig record;
  record.Name = "run";
  record.DateTime = Date::From(45000.25);
  record.Comment = "comment";
  record.MiscConfig.RefMethod = "ref";
  record.MiscConfig.K1 = Float32::From(1.5f);
  record.MiscConfig.CalInfo = "cal";
  MeasurementLabel* sets[] = {&record.Meta, &record.Feed, &record.Urine, &record.Drink,
                              &record.Act,  &record.Temp, &record.UDT};
  std::size_t n = 1;
  for (MeasurementLabel* set : sets) {
    // With n running from 1 to 7, Meta gets 1 label and 2 units, and UDT 7 labels and 8 units, so
    // no two label arrays are equally long.
    set->Label = LabelArray<CdtaColumnLabel>(lower, n);
    set->Units = UnitArray(lower, n + 1);
    // UpperBound takes the label count whatever `lower` is; n moves on only after that.
    set->UpperBound = static_cast<std::int16_t>(n++);
  }
  record.Cages[0].SubjectID = "M1";
  record.Cages[31].Info[7] = "last";
  record.Cages[31].Group = 7;
  return record;
}

inline MdtaHeader SampleEnvironment(std::int32_t lower = 1) {
  MdtaHeader record;
  record.Name = "env";
  record.DateTime = Date::From(45000.5);
  record.Comments = "comments";
  record.EnvironmentLabels.Label = LabelArray<MdtaColumnLabel>(lower, 3);
  record.EnvironmentLabels.Units = UnitArray(lower, 2);
  record.EnvironmentLabels.UpperBound = 3;
  return record;
}

// A text of every byte, 0 to 255, in order.
inline Text AllBytes() {
  Text text;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
  return text;
}

// The dynamic arrays of a record in processing order, for checks that walk them all.
inline std::vector<std::vector<Dimension>*> ArrayDims(ExpConfig& record) {
  // The pointers lead into `record`, so they hold only while it lives. Even positions are Label
  // arrays and odd ones Units, the numbering that SetAt and Shape use too.
  std::vector<std::vector<Dimension>*> out;
  for (MeasurementLabel* set : {&record.Meta, &record.Feed, &record.Urine, &record.Drink,
                                &record.Act, &record.Temp, &record.UDT}) {
    out.push_back(&set->Label.dims);
    out.push_back(&set->Units.dims);
  }
  return out;
}
inline std::vector<std::vector<Dimension>*> ArrayDims(MdtaHeader& record) {
  return {&record.EnvironmentLabels.Label.dims, &record.EnvironmentLabels.Units.dims};
}

// A private directory that is removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("vemra-test-" + std::to_string(seed()));
      // False means the directory already exists, and another number is tried; other failures
      // throw, so the loop does not spin on them.
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  Path operator/(const std::string& name) const { return (path_ / name).native(); }
  // The names in the directory, sorted: what a translation left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets two snapshots be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE leaves only this helper, so the calling test runs on after a failure.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened reads as empty.
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes out(chars.size());
  std::memcpy(out.data(), chars.data(), chars.size());
  return out;
}

// Offsets at which two equally long byte strings differ.
inline std::vector<std::size_t> DifferingOffsets(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> out;
  // Only the common length is compared, so callers check the sizes themselves. {1, 2, 3} against
  // {1, 5, 3} gives {1}.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) out.push_back(i);
  }
  return out;
}

}  // namespace vemra::test
