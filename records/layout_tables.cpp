/*
 * Describes each record type as a constant table, so that generic code can walk a record without
 * knowing its class. A LayoutEntry is a run of fixed-width fields followed by at most one text,
 * record or array, and the order of entries and of fields within a run is the order of the walk.
 * Entries point to child layouts and to accessors that find a member inside a record. The size
 * functions at the end go through the same tables to get the fewest bytes a record or an element
 * can take.
 */
#include "records/layout_tables.hpp"

#include <type_traits>

namespace vemra {
namespace {

// Maps a member's C++ type to its tag at compile time, so changing the type of a member changes
// its table entry too.
template <class T>
constexpr FieldType FieldTypeOf() {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    return FieldType::kInt16;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return FieldType::kInt32;
  } else if constexpr (std::is_same_v<T, Float32>) {
    return FieldType::kFloat32;
  } else {
    // The condition depends on T, so it is checked only when this branch is instantiated: a member
    // of another type stops the build.
    static_assert(std::is_same_v<T, Date>, "not a fixed-width field type");
    return FieldType::kDate;
  }
}

// The field name and the member are written once, so they cannot drift apart.
#define VEMRA_PLAIN(Class, Field) \
  PlainField { #Field, FieldTypeOf < decltype(Class::Field)>(), &FieldAt < &Class::Field> }
// Expands to two arguments, the name and the accessor, which fill the first two parameters of the
// builders below.
#define VEMRA_AT(Class, Field) #Field, &FieldAt < &Class::Field>

using Run = std::span<const PlainField>;

// For fields with no text, record or array after them, as at the end of a record. Code that walks
// the entries must check for kNone before using the name or accessor, which are null here.
constexpr LayoutEntry PlainOnly(Run plain) {
  return {plain, ItemKind::kNone, nullptr, 0, nullptr, nullptr, nullptr};
}
// `plain` comes after the name in the call but before the text in the walk: Comment with
// kExpDateTime means DateTime first, then Comment.
constexpr LayoutEntry TextItem(const char* name, FieldAccessor at, Run plain = {}) {
  return {plain, ItemKind::kText, name, 1, nullptr, at, nullptr};
}
// Keeps the child's address, not a copy, so the child must have static storage. Its definition may
// come further down.
constexpr LayoutEntry RecordItem(const char* name, FieldAccessor at, const RecordLayout& child) {
  return {{}, ItemKind::kRecord, name, 1, &child, at, nullptr};
}
// N goes both into the count and into the type of the array access, so it has to match the
// member's real length.
template <std::size_t N>
constexpr LayoutEntry FixedTexts(const char* name, FieldAccessor at, Run plain = {}) {
  return {plain, ItemKind::kFixedTexts, name, N, nullptr, at, &kFixedArrayAccess<Text, N>};
}
// T cannot be deduced from the arguments; the caller names the element type and must pass the
// layout that belongs to it.
template <class T, std::size_t N>
constexpr LayoutEntry FixedRecords(const char* name, FieldAccessor at, const RecordLayout& child) {
  return {{}, ItemKind::kFixedRecords, name, N, &child, at, &kFixedArrayAccess<T, N>};
}
// The count is 0 because the table cannot know it: the bounds come from the file.
constexpr LayoutEntry DynamicTexts(const char* name, FieldAccessor at) {
  return {{}, ItemKind::kDynamicTexts, name, 0, nullptr, at, &kDynamicArrayAccess<Text>};
}
template <class T>
constexpr LayoutEntry DynamicRecords(const char* name, FieldAccessor at,
                                     const RecordLayout& child) {
  return {{}, ItemKind::kDynamicRecords, name, 0, &child, at, &kDynamicArrayAccess<T>};
}

// --- column labels: the two kinds have the same items but are distinct types

template <class Label>
struct ColumnLabelItems {
  // Entries hold spans over these arrays, so the arrays are static members and not temporaries.
  // Each field has its own run because a text stands between them.
  static constexpr PlainField kColumn[] = {VEMRA_PLAIN(Label, Column)};
  static constexpr PlainField kColWidth[] = {VEMRA_PLAIN(Label, ColWidth)};
  static constexpr LayoutEntry kEntries[] = {
      TextItem(VEMRA_AT(Label, Label)),
      PlainOnly(kColumn),
      TextItem(VEMRA_AT(Label, Format)),
      PlainOnly(kColWidth),
  };
};

// --- label sets

template <class Set, class Label>
struct LabelSetItems {
  // UpperBound is walked after both arrays, so it cannot be used to size them while reading in
  // this order.
  static constexpr PlainField kUpperBound[] = {VEMRA_PLAIN(Set, UpperBound)};
  static constexpr LayoutEntry kEntries[] = {
      DynamicRecords<Label>(VEMRA_AT(Set, Label), LayoutOf<Label>()),
      DynamicTexts(VEMRA_AT(Set, Units)),
      PlainOnly(kUpperBound),
  };
};

// --- CageConfig

constexpr PlainField kCageMassFlow[] = {VEMRA_PLAIN(CageConfig, SubjectMass),
                                        VEMRA_PLAIN(CageConfig, Flow)};
constexpr PlainField kCageGroup[] = {VEMRA_PLAIN(CageConfig, Group)};
// SubjectMass and Flow come between SubjectID and the eight Label texts, and Group closes the
// record. The texts alone count for at least 2 + 2 + 16 + 16 = 36 bytes.
constexpr LayoutEntry kCageConfigEntries[] = {
    TextItem(VEMRA_AT(CageConfig, ENA)),
    TextItem(VEMRA_AT(CageConfig, SubjectID)),
    FixedTexts<8>(VEMRA_AT(CageConfig, Label), kCageMassFlow),
    FixedTexts<8>(VEMRA_AT(CageConfig, Info)),
    PlainOnly(kCageGroup),
};

// --- MiscExperimentConfig

using Misc = MiscExperimentConfig;
// Walked before RefMethod, although that text is named first in its entry.
constexpr PlainField kMiscTimings[] = {
    VEMRA_PLAIN(Misc, Intervals),   VEMRA_PLAIN(Misc, RefMeasure), VEMRA_PLAIN(Misc, RefSettle),
    VEMRA_PLAIN(Misc, CageMeasure), VEMRA_PLAIN(Misc, CageSettle),
};
// A run of its own, since RefMethod separates it from the timings.
constexpr PlainField kMiscRefN[] = {VEMRA_PLAIN(Misc, RefN)};
constexpr PlainField kMiscK[] = {VEMRA_PLAIN(Misc, K1), VEMRA_PLAIN(Misc, K2),
                                 VEMRA_PLAIN(Misc, K3)};
constexpr PlainField kMiscEffMass[] = {VEMRA_PLAIN(Misc, EffMass)};
constexpr PlainField kMiscCounts[] = {VEMRA_PLAIN(Misc, ActFreq),
                                      VEMRA_PLAIN(Misc, CountWindowsStart),
                                      VEMRA_PLAIN(Misc, CountWindowDuration)};
// Moving a run to another entry changes the order in which the bytes are taken, even if the class
// stays as it is. Here the K fields precede AccUnits, EffMass precedes PrintIt and the count
// fields precede Notes.
constexpr LayoutEntry kMiscEntries[] = {
    TextItem(VEMRA_AT(Misc, RefMethod), kMiscTimings),
    PlainOnly(kMiscRefN),
    TextItem(VEMRA_AT(Misc, VolUnits)),
    TextItem(VEMRA_AT(Misc, MassUnits)),
    TextItem(VEMRA_AT(Misc, TimeUnits)),
    TextItem(VEMRA_AT(Misc, SubjectMassUnits)),
    TextItem(VEMRA_AT(Misc, Heat)),
    TextItem(VEMRA_AT(Misc, AccUnits), kMiscK),
    TextItem(VEMRA_AT(Misc, PrintIt), kMiscEffMass),
    TextItem(VEMRA_AT(Misc, Notes), kMiscCounts),
    TextItem(VEMRA_AT(Misc, CalInfo)),
};

// --- the two top records

constexpr PlainField kExpDateTime[] = {VEMRA_PLAIN(ExpConfig, DateTime)};
// The seven label sets share one layout and differ only in their accessors, so an edit to that
// layout changes all of them. The cages come last, as 32 records in a row with no count in the
// table's walk.
constexpr LayoutEntry kExpConfigEntries[] = {
    TextItem(VEMRA_AT(ExpConfig, Name)),
    TextItem(VEMRA_AT(ExpConfig, Comment), kExpDateTime),
    RecordItem(VEMRA_AT(ExpConfig, MiscConfig), kMiscExperimentConfigLayout),
    RecordItem(VEMRA_AT(ExpConfig, Meta), kMeasurementLabelLayout),
    RecordItem(VEMRA_AT(ExpConfig, Feed), kMeasurementLabelLayout),
    RecordItem(VEMRA_AT(ExpConfig, Urine), kMeasurementLabelLayout),
    RecordItem(VEMRA_AT(ExpConfig, Drink), kMeasurementLabelLayout),
    RecordItem(VEMRA_AT(ExpConfig, Act), kMeasurementLabelLayout),
    RecordItem(VEMRA_AT(ExpConfig, Temp), kMeasurementLabelLayout),
    RecordItem(VEMRA_AT(ExpConfig, UDT), kMeasurementLabelLayout),
    FixedRecords<CageConfig, 32>(VEMRA_AT(ExpConfig, Cages), kCageConfigLayout),
};

constexpr PlainField kMdtaDateTime[] = {VEMRA_PLAIN(MdtaHeader, DateTime)};
constexpr LayoutEntry kMdtaHeaderEntries[] = {
    TextItem(VEMRA_AT(MdtaHeader, Name)),
    TextItem(VEMRA_AT(MdtaHeader, Comments), kMdtaDateTime),
    RecordItem(VEMRA_AT(MdtaHeader, EnvironmentLabels), kEnvironmentLabelLayout),
};

#undef VEMRA_PLAIN
#undef VEMRA_AT

}  // namespace

// constinit makes the compiler refuse a layout that would need code at startup, so initialisers in
// other modules can use these in any order. The entries above take only the addresses of layouts
// defined here.
constinit const RecordLayout kCdtaColumnLabelLayout{"CdtaColumnLabel",
                                                    ColumnLabelItems<CdtaColumnLabel>::kEntries};
constinit const RecordLayout kMeasurementLabelLayout{
    "MeasurementLabel", LabelSetItems<MeasurementLabel, CdtaColumnLabel>::kEntries};
constinit const RecordLayout kCageConfigLayout{"CageConfig", kCageConfigEntries};
constinit const RecordLayout kMiscExperimentConfigLayout{"MiscExperimentConfig", kMiscEntries};
constinit const RecordLayout kExpConfigLayout{"ExpConfig", kExpConfigEntries};
constinit const RecordLayout kMdtaColumnLabelLayout{"MdtaColumnLabel",
                                                    ColumnLabelItems<MdtaColumnLabel>::kEntries};
constinit const RecordLayout kEnvironmentLabelLayout{
    "EnvironmentLabel", LabelSetItems<EnvironmentLabel, MdtaColumnLabel>::kEntries};
constinit const RecordLayout kMdtaHeaderLayout{"MdtaHeader", kMdtaHeaderEntries};

// A lower bound, with each text counted as 2 bytes and each dynamic array as not dimensioned. The
// recursion ends because no layout contains itself, directly or through a child; a cycle through
// record items would never return.
std::size_t MinEncodedSize(const RecordLayout& layout) {
  std::size_t size = 0;
  for (const LayoutEntry& item : layout.entries) {
    for (const PlainField& field : item.plain) size += WidthOf(field.type);
    switch (item.kind) {
      case ItemKind::kNone: break;
      case ItemKind::kText:
      // A single text has a count of 1, so both kinds share the formula: FixedTexts<8> gives 16.
      case ItemKind::kFixedTexts: size += 2u * item.count; break;
      case ItemKind::kRecord:
      // Only these kinds go into the child; for Cages its minimum is taken 32 times.
      case ItemKind::kFixedRecords: size += MinEncodedSize(*item.child) * item.count; break;
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords: size += 2; break;  // a header saying "not dimensioned"
    }
  }
  return size;
}

// The minimum for one element, whatever the entry's count: 2 for a text, the child layout's
// minimum for a record. A record entry must therefore have a child.
std::size_t MinElementSize(const LayoutEntry& entry) {
  return HoldsRecords(entry.kind) ? MinEncodedSize(*entry.child) : 2;
}

}  // namespace vemra
