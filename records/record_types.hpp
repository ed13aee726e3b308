/*
 * Holds decoded records in memory as plain nested structs. The reader fills them through the field
 * accessors of the layout tables, so the tables, not the struct layout in memory, decide the order
 * of bytes in a file. Column labels and cages nest inside the larger records, and equality
 * compares member by member.
 */
#pragma once

#include <array>
#include <cstdint>

#include "records/dynamic_array.hpp"
#include "records/plain_types.hpp"

// The records of both data-file kinds. Field names and order are those of the
// files and of the automation library; a fresh record is empty (empty texts,
// zero numbers, arrays not dimensioned).
namespace vemra {

// With both texts empty, one element takes 8 bytes: two 2-byte lengths and two 2-byte numbers. So
// 80 remaining bytes can hold at most 10.
struct CdtaColumnLabel {
  Text Label;
  std::int16_t Column = 0;
  Text Format;
  std::int16_t ColWidth = 0;
  friend bool operator==(const CdtaColumnLabel&, const CdtaColumnLabel&) = default;
};

struct MeasurementLabel {
  // Label and Units are each sized from their own array header, so their lengths can differ.
  DynamicArray<CdtaColumnLabel> Label;
  DynamicArray<Text> Units;
  std::int16_t UpperBound = 0;
  friend bool operator==(const MeasurementLabel&, const MeasurementLabel&) = default;
};

struct CageConfig {
  Text ENA;
  Text SubjectID;
  // Compared as bits: a NaN equals itself, while 0.0 and -0.0 differ.
  Float32 SubjectMass;
  Float32 Flow;
  // Fixed arrays have no header in the file; the count comes from the layout entry and must match
  // this size.
  std::array<Text, 8> Label;
  std::array<Text, 8> Info;
  std::int16_t Group = 0;
  friend bool operator==(const CageConfig&, const CageConfig&) = default;
};

struct MiscExperimentConfig {
  // Decoding copies raw bytes, so the member's width must match its FieldType.
  std::int32_t Intervals = 0;
  std::int32_t RefMeasure = 0;
  std::int32_t RefSettle = 0;
  std::int32_t CageMeasure = 0;
  std::int32_t CageSettle = 0;
  Text RefMethod;
  std::int16_t RefN = 0;
  Text VolUnits;
  Text MassUnits;
  Text TimeUnits;
  Text SubjectMassUnits;
  Text Heat;
  Float32 K1;
  Float32 K2;
  Float32 K3;
  Text AccUnits;
  Float32 EffMass;
  Text PrintIt;
  std::int32_t ActFreq = 0;
  std::int32_t CountWindowsStart = 0;
  std::int32_t CountWindowDuration = 0;
  Text Notes;
  Text CalInfo;
  friend bool operator==(const MiscExperimentConfig&, const MiscExperimentConfig&) = default;
};

// Leading record of an experiment file.
struct ExpConfig {
  Text Name;
  Date DateTime;
  Text Comment;
  MiscExperimentConfig MiscConfig;
  MeasurementLabel Meta;
  MeasurementLabel Feed;
  MeasurementLabel Urine;
  MeasurementLabel Drink;
  MeasurementLabel Act;
  MeasurementLabel Temp;
  MeasurementLabel UDT;
  // All 32 are stored, even when empty: at least 46 bytes each, 1472 together.
  std::array<CageConfig, 32> Cages;
  friend bool operator==(const ExpConfig&, const ExpConfig&) = default;
};

// A separate type from CdtaColumnLabel despite equal fields, because LayoutOf selects by type.
struct MdtaColumnLabel {
  Text Label;
  std::int16_t Column = 0;
  Text Format;
  std::int16_t ColWidth = 0;
  friend bool operator==(const MdtaColumnLabel&, const MdtaColumnLabel&) = default;
};

struct EnvironmentLabel {
  DynamicArray<MdtaColumnLabel> Label;
  DynamicArray<Text> Units;
  std::int16_t UpperBound = 0;
  friend bool operator==(const EnvironmentLabel&, const EnvironmentLabel&) = default;
};

// Leading record of an environment file.
struct MdtaHeader {
  Text Name;
  Date DateTime;
  Text Comments;
  EnvironmentLabel EnvironmentLabels;
  friend bool operator==(const MdtaHeader&, const MdtaHeader&) = default;
};

}  // namespace vemra
