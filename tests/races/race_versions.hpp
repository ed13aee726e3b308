#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/byte_stream.hpp"
#include "records/record_types.hpp"
#include "records/record_writer.hpp"

// Two versions of one data file for the race harnesses: records of exactly
// the same size whose texts differ all the way through, so that a copy
// mixing the two shows wherever the mix happened, followed by the same bytes
// that no record reading ever decodes. Every array starts at 1, so the
// translated copy differs from its source.
namespace vemra::race {

using Bytes = std::vector<std::byte>;

struct Versions {
  Bytes a;
  Bytes b;
  std::size_t record_size = 0;  // the leading record; the rest is the tail
};

// The tail that follows the record: `version` 0 is what both files hold,
// other versions are what a writer after the record puts there instead. Each
// byte depends on its offset and the version, so a misplaced byte shows.
inline std::byte TailByte(std::size_t offset, unsigned version) {
  return static_cast<std::byte>((offset * 7 + version * 85 + 1) & 0xFF);
}
inline constexpr std::size_t kTailSize = 8192;

namespace detail {

// A text of fixed width that names the version and the item.
inline std::string Tagged(char version, const char* what, std::size_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "%c-%s-%05zu", version, what, index);
  return text;
}

template <class Record>
Bytes FileOf(const Record& record, std::size_t& record_size) {
  VectorSink sink;
  record_size = static_cast<std::size_t>(WriteRecord(sink, record));
  Bytes bytes = std::move(sink.Bytes());
  for (std::size_t i = 0; i < kTailSize; ++i) bytes.push_back(TailByte(bytes.size(), 0));
  return bytes;
}

template <class Record, class Make>
Versions Both(Make make) {
  Versions out;
  std::size_t size_b = 0;
  out.a = FileOf<Record>(make('A'), out.record_size);
  out.b = FileOf<Record>(make('B'), size_b);
  if (size_b != out.record_size || out.a.size() != out.b.size()) {
    std::printf("FAIL: the two versions differ in size (%zu and %zu bytes)\n", out.record_size,
                size_b);
  }
  return out;
}

}  // namespace detail

// An environment record of `labels` labels: 6000 give a record of about
// 150 KB, more than one read of the translator's buffer.
inline Versions EnvironmentVersions(std::size_t labels) {
  return detail::Both<MdtaHeader>([labels](char version) {
    MdtaHeader record;
    record.Name = detail::Tagged(version, "name", 0);
    record.DateTime = Date::From(46013.375);
    record.Comments = detail::Tagged(version, "comments", 0);
    std::vector<MdtaColumnLabel> elements;
    for (std::size_t i = 0; i < labels; ++i) {
      elements.push_back(
          {detail::Tagged(version, "label", i), static_cast<std::int16_t>(i + 1), "0.000", 10});
    }
    record.EnvironmentLabels.Label = DynamicArray<MdtaColumnLabel>::OneDimensional(1, elements);
    record.EnvironmentLabels.Units =
        DynamicArray<Text>::OneDimensional(1, {detail::Tagged(version, "unit", 0)});
    record.EnvironmentLabels.UpperBound = static_cast<std::int16_t>(labels);
    return record;
  });
}

// An experiment record of about 2 KB, read in one piece.
inline Versions ExperimentVersions() {
  return detail::Both<ExpConfig>([](char version) {
    ExpConfig record;
    record.Name = detail::Tagged(version, "name", 0);
    record.Comment = detail::Tagged(version, "comment", 0);
    std::size_t set = 0;
    for (MeasurementLabel* labels : {&record.Meta, &record.Feed, &record.Urine, &record.Drink,
                                     &record.Act, &record.Temp, &record.UDT}) {
      labels->Label = DynamicArray<CdtaColumnLabel>::OneDimensional(
          1, {{detail::Tagged(version, "label", set), 1, "0.00", 8}});
      labels->Units =
          DynamicArray<Text>::OneDimensional(1, {detail::Tagged(version, "unit", set++)});
      labels->UpperBound = 1;
    }
    for (std::size_t i = 0; i < record.Cages.size(); ++i) {
      record.Cages[i].SubjectID = detail::Tagged(version, "cage", i);
      record.Cages[i].Info[7] = detail::Tagged(version, "info", i);
    }
    return record;
  });
}

}  // namespace vemra::race
