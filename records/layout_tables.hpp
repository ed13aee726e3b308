/*
 * Ties a record type to its layout table at compile time. The typed ReadRecord creates a Record
 * and asks LayoutOf for the matching table, so a caller cannot pair the two wrongly.
 */
#pragma once

#include "records/record_layout.hpp"
#include "records/record_types.hpp"

// The layout table of each of the eight record types.
namespace vemra {

extern const RecordLayout kCdtaColumnLabelLayout;
extern const RecordLayout kMeasurementLabelLayout;
extern const RecordLayout kCageConfigLayout;
extern const RecordLayout kMiscExperimentConfigLayout;
extern const RecordLayout kExpConfigLayout;
extern const RecordLayout kMdtaColumnLabelLayout;
extern const RecordLayout kEnvironmentLabelLayout;
extern const RecordLayout kMdtaHeaderLayout;

// Has no body of its own: using it with a type that lacks a specialization below does not build. A
// new record type therefore needs both a table and a specialization.
template <class Record>
constexpr const RecordLayout& LayoutOf();

// Only the table's address is needed here, so an extern declaration is enough.
template <>
constexpr const RecordLayout& LayoutOf<CdtaColumnLabel>() {
  return kCdtaColumnLabelLayout;
}
template <>
constexpr const RecordLayout& LayoutOf<MeasurementLabel>() {
  return kMeasurementLabelLayout;
}
template <>
constexpr const RecordLayout& LayoutOf<CageConfig>() {
  return kCageConfigLayout;
}
template <>
constexpr const RecordLayout& LayoutOf<MiscExperimentConfig>() {
  return kMiscExperimentConfigLayout;
}
template <>
constexpr const RecordLayout& LayoutOf<ExpConfig>() {
  return kExpConfigLayout;
}
template <>
constexpr const RecordLayout& LayoutOf<MdtaColumnLabel>() {
  return kMdtaColumnLabelLayout;
}
template <>
constexpr const RecordLayout& LayoutOf<EnvironmentLabel>() {
  return kEnvironmentLabelLayout;
}
template <>
constexpr const RecordLayout& LayoutOf<MdtaHeader>() {
  return kMdtaHeaderLayout;
}

}  // namespace vemra
