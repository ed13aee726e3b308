/*
 * Builds experiment records in memory from fixed values, so equal arguments give equal records.
 * TypicalExperiment sets the single fields, calls LabelSet once for each of the seven measurement
 * sets, then fills the cages. LargestExperiment takes the same path with more columns, so only the
 * label and unit arrays grow.
 */
#pragma once

#include <string>
#include <vector>

#include "records/layout_tables.hpp"

// The records the benchmarks and the large test files are made of.
namespace vemra::bench {

// Both arrays get `columns` elements with lower bound 1, so UpperBound equals the count. Keep
// `columns` at 32767 or less: it and the column numbers are narrowed to 16 bits.
inline MeasurementLabel LabelSet(std::size_t columns, const std::string& name,
                                 const std::string& unit) {
  MeasurementLabel set;
  std::vector<CdtaColumnLabel> labels;
  std::vector<Text> units;
  for (std::size_t i = 0; i < columns; ++i) {
    // For i = 33 this gives "Cage 2 " plus the name, column number 34, format "0.000" and last
    // value 13.
    labels.push_back({"Cage " + std::to_string(i % 32 + 1) + " " + name,
                      static_cast<std::int16_t>(i + 1), i % 3 == 0 ? "0.000" : "0.0",
                      static_cast<std::int16_t>(10 + i % 5)});
    units.push_back(unit);
  }
  set.Label = DynamicArray<CdtaColumnLabel>::OneDimensional(1, std::move(labels));
  set.Units = DynamicArray<Text>::OneDimensional(1, std::move(units));
  set.UpperBound = static_cast<std::int16_t>(columns);
  return set;
}

// An experiment as a lab writes it: texts of everyday length, a few dozen
// columns per measurement, 32 cages described.
inline ExpConfig TypicalExperiment(std::size_t columns = 40) {
  ExpConfig record;
  record.Name = "Metabolic phenotyping, cohort 2024-B, diet switch at day 7";
  record.DateTime = Date::From(45383.375);
  record.Comment = "Room 4, 22 C, 12 h light from 06:00; calibrated with 0.5% CO2 / 20.5% O2";
  MiscExperimentConfig& misc = record.MiscConfig;
  misc.Intervals = 1440;
  misc.RefMethod = "Every 4th interval";
  misc.VolUnits = "ml";
  misc.MassUnits = "g";
  misc.TimeUnits = "min";
  misc.SubjectMassUnits = "g";
  misc.Heat = "kcal/h";
  misc.AccUnits = "counts";
  misc.PrintIt = "No";
  misc.Notes = "Feeders refilled daily at 09:00. Water bottles weighed at start and end.";
  misc.CalInfo = "Gas calibration 2024-03-02 08:14, span 0.5023 / 20.4987";
  const char* names[] = {"VO2", "Feed", "Urine", "Drink", "XTOT", "Temp", "UDT1"};
  const char* units[] = {"ml/h", "g", "g", "ml", "counts", "C", "V"};
  MeasurementLabel* sets[] = {&record.Meta, &record.Feed, &record.Urine, &record.Drink,
                              &record.Act,  &record.Temp, &record.UDT};
  // The three arrays are matched by position: i = 4 gives Act the name "XTOT" and the unit
  // "counts". Reordering one means reordering all.
  for (std::size_t i = 0; i < 7; ++i) *sets[i] = LabelSet(columns, names[i], units[i]);
  for (std::size_t c = 0; c < record.Cages.size(); ++c) {
    // The index alone varies the values: c = 5 gives subject "M-24B-105", mass 25.0 and group 2.
    CageConfig& cage = record.Cages[c];
    cage.ENA = "Yes";
    cage.SubjectID = "M-24B-" + std::to_string(100 + c);
    cage.SubjectMass = Float32::From(24.5f + static_cast<float>(c) / 10);
    cage.Flow = Float32::From(0.5f);
    for (std::size_t i = 0; i < 8; ++i) {
      cage.Label[i] = "Group " + std::to_string(c % 4 + 1);
      cage.Info[i] = i % 2 == 0 ? "HFD from day 7" : "";
    }
    cage.Group = static_cast<std::int16_t>(c % 4 + 1);
  }
  return record;
}

// The largest record the 16-bit limits let through: each of the 14 arrays
// with 32766 elements, bounds 1 to 32766.
inline ExpConfig LargestExperiment() { return TypicalExperiment(32766); }

}  // namespace vemra::bench
