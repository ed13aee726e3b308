// Writes the sample data files under examples/: one experiment and one
// environment file whose arrays start at 1, followed by some measurement data.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "records/record_writer.hpp"

namespace {

using namespace vemra;

// `lower` sets only the array's first index; the column numbers count from 1 whatever it is. With
// lower 0, the three Act labels still get columns 1, 2 and 3.
template <class Label>
DynamicArray<Label> Labels(std::int32_t lower, const std::vector<std::string>& names) {
  std::vector<Label> labels;
  std::int16_t column = 1;
  for (const std::string& name : names) {
    labels.push_back({name, column++, "0.000", 10});
  }
  return DynamicArray<Label>::OneDimensional(lower, std::move(labels));
}

MeasurementLabel Measurement(std::int32_t lower, const std::vector<std::string>& names,
                             const std::string& unit) {
  MeasurementLabel set;
  set.Label = Labels<CdtaColumnLabel>(lower, names);
  set.Units = DynamicArray<Text>::OneDimensional(lower, std::vector<Text>(names.size(), unit));
  // The index of the last label. The size is made signed before the arithmetic, as `lower` may be
  // negative: lower 0 with three names gives 2, lower -1 with one name gives -1.
  set.UpperBound = static_cast<std::int16_t>(lower + static_cast<std::int32_t>(names.size()) - 1);
  return set;
}

ExpConfig Experiment() {
  ExpConfig record;
  record.Name = "Demo experiment 7";
  // Whole days plus a fraction of a day: 0.375 of 24 hours is 09:00.
  record.DateTime = Date::From(46013.375);  // 22 December 2025, 09:00
  record.Comment = "Eight cages, 24 h, sample file";
  MiscExperimentConfig& misc = record.MiscConfig;
  misc.Intervals = 288;
  misc.RefMeasure = 60;
  misc.RefSettle = 30;
  misc.CageMeasure = 60;
  misc.CageSettle = 30;
  misc.RefMethod = "Every interval";
  misc.RefN = 1;
  misc.VolUnits = "ml";
  misc.MassUnits = "g";
  misc.TimeUnits = "min";
  misc.SubjectMassUnits = "g";
  misc.Heat = "kcal/h";
  misc.K1 = Float32::From(3.941f);
  misc.K2 = Float32::From(1.106f);
  misc.K3 = Float32::From(0.0f);
  misc.AccUnits = "counts";
  misc.EffMass = Float32::From(0.75f);
  misc.PrintIt = "No";
  misc.ActFreq = 1;
  misc.CountWindowsStart = 0;
  misc.CountWindowDuration = 60;
  misc.Notes = "Written by make_examples";
  misc.CalInfo = "Calibrated 2025-12-21";
  record.Meta = Measurement(1, {"Time", "Interval"}, "min");
  record.Feed = Measurement(1, {"Feed", "Feed Acc"}, "g");
  record.Urine = Measurement(1, {"Urine"}, "ml");
  record.Drink = Measurement(1, {"Drink", "Drink Acc"}, "ml");
  // Act starts at index 0 and Temp at -1, so code that takes 1 as the first index of every set
  // would pick the wrong elements here.
  record.Act = Measurement(0, {"XTOT", "XAMB", "ZTOT"}, "counts");
  record.Temp = Measurement(-1, {"Temp"}, "C");
  // A set without columns: both lists are empty and UpperBound becomes 0, one below the lower
  // bound.
  record.UDT = Measurement(1, {}, "");
  for (std::size_t i = 0; i < record.Cages.size(); ++i) {
    CageConfig& cage = record.Cages[i];
    // The remaining cages keep their default values but stay part of the record.
    if (i >= 8) continue;  // eight cages in use
    cage.ENA = "Yes";
    // Runs from M101 for the first cage to M108 for the eighth.
    cage.SubjectID = "M" + std::to_string(101 + i);
    cage.SubjectMass = Float32::From(24.5f + static_cast<float>(i));
    cage.Flow = Float32::From(0.6f);
    cage.Label[0] = "Cage " + std::to_string(i + 1);
    cage.Info[0] = i % 2 == 0 ? "control" : "treated";
    // Follows the same parity as Info: control cages are group 1, treated cages group 2.
    cage.Group = static_cast<std::int16_t>(i % 2 + 1);
  }
  return record;
}

MdtaHeader Environment() {
  MdtaHeader record;
  record.Name = "Room 4 environment";
  record.DateTime = Date::From(46013.375);
  record.Comments = "Sample file";
  // Filled in directly rather than through Measurement, which gives all columns one unit; here
  // each has its own. UpperBound must be kept in step with the two lists by hand.
  record.EnvironmentLabels.Label = Labels<MdtaColumnLabel>(1, {"Room Temp", "Humidity", "Light"});
  record.EnvironmentLabels.Units = DynamicArray<Text>::OneDimensional(1, {"C", "%", "lux"});
  record.EnvironmentLabels.UpperBound = 3;
  return record;
}

// Bytes after the record that only the host reads: rows of measurements.
std::vector<std::byte> Data(std::size_t rows) {
  std::vector<std::byte> data;
  // A fixed pattern, so repeated runs give the same bytes. Each row is 16 bytes, so 64 rows make
  // 1024; values stay within 0 to 250, and i = 36 gives 252 % 251 = 1.
  for (std::size_t i = 0; i < rows * 16; ++i) data.push_back(static_cast<std::byte>(i * 7 % 251));
  return data;
}

template <class Record>
bool Write(const std::string& path, const Record& record, std::size_t rows) {
  VectorSink sink;
  WriteRecord(sink, record);
  const std::vector<std::byte> data = Data(rows);
  // Appended to the same sink, so the measurement data follows the record's last byte directly.
  sink.Write(data);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(sink.Bytes().data()),
            static_cast<std::streamsize>(sink.Bytes().size()));
  // Closing flushes what is still buffered, so it must come before the test of `out`; that one
  // test then also covers a failed open or write.
  out.close();
  if (!out) std::cerr << "make_examples: cannot write " << path << '\n';
  return static_cast<bool>(out);
}

}  // namespace

// Exit code 2 means wrong usage, 1 a file that could not be written. The directory must exist
// already, and if the first file fails the second is not attempted.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_examples DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = Write(dir + "/experiment.dat", Experiment(), 64) &&
                  Write(dir + "/environment.dat", Environment(), 32);
  return ok ? 0 : 1;
}
