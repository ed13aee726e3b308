/*
 * Holds the type library's content as constant tables: the library's attributes, then a descriptor
 * for each enumeration, interface, class and record. Descriptors point to one another by address,
 * from class to default interface to the enumeration of its Error, so each is defined before the
 * one that refers to it. The array at the end fixes their order, and the lookups below it turn a
 * descriptor or a record layout back into its position.
 */
#include "component/type_library_descriptor.hpp"

#include "component/identifiers.hpp"
#include "records/layout_tables.hpp"
#include "translator/outcome.hpp"

namespace vemra::component {

// constinit makes this constant data, ready before any start-up code runs. The members not named
// here keep their defaults: no flags, no help file, help context 0.
constinit const LibraryDescriptor kLibrary{
    .name = kLibraryName,
    .libid = kLibId,
    .major = kLibraryMajor,
    .minor = kLibraryMinor,
    .lcid = kLibraryLcid,
    .help_string = kLibraryDescription,
    .import = {.file = "stdole2.tlb", .libid = kStdOleLibId, .major = 2, .minor = 0, .lcid = 0},
};

namespace {

constexpr TypeDescriptor kCdtaErrorType{
    .name = "CdtaError",
    .kind = TypeKind::kEnum,
    .guid = kCdtaErrorGuid,
    .enum_first = static_cast<std::int32_t>(CdtaError::NoError),
};
constexpr TypeDescriptor kMdtaErrorType{
    .name = "MdtaError",
    .kind = TypeKind::kEnum,
    .guid = kMdtaErrorGuid,
    .enum_first = static_cast<std::int32_t>(MdtaError::NoError),
};

// `related` is what a kOutcome result resolves to, so Error has the type CdtaError here and
// MdtaError in the other interface, although both share one member table.
constexpr TypeDescriptor kCdtaTranslatorInterface{
    .name = kCdtaTranslatorInterfaceName,
    .kind = TypeKind::kDualInterface,
    .guid = kCdtaTranslatorIid,
    .flags = kDualInterfaceFlags,
    .related = &kCdtaErrorType,
};
constexpr TypeDescriptor kMdtaTranslatorInterface{
    .name = kMdtaTranslatorInterfaceName,
    .kind = TypeKind::kDualInterface,
    .guid = kMdtaTranslatorIid,
    .flags = kDualInterfaceFlags,
    .related = &kMdtaErrorType,
};

constexpr TypeDescriptor kCdtaTranslatorClass{
    .name = kCdtaTranslatorName,
    .kind = TypeKind::kCoClass,
    .guid = kCdtaTranslatorClsid,
    .flags = kTypeFlagCanCreate,
    .related = &kCdtaTranslatorInterface,
};
constexpr TypeDescriptor kMdtaTranslatorClass{
    .name = kMdtaTranslatorName,
    .kind = TypeKind::kCoClass,
    .guid = kMdtaTranslatorClsid,
    .flags = kTypeFlagCanCreate,
    .related = &kMdtaTranslatorInterface,
};

// Keeps the address of `layout`, not a copy, so the layout must have static storage duration.
constexpr TypeDescriptor Record(const char* name, Guid guid, const RecordLayout& layout) {
  return {.name = name, .kind = TypeKind::kRecord, .guid = guid, .record = &layout};
}
constexpr TypeDescriptor kCdtaColumnLabelType =
    Record("CdtaColumnLabel", kCdtaColumnLabelGuid, kCdtaColumnLabelLayout);
constexpr TypeDescriptor kMeasurementLabelType =
    Record("MeasurementLabel", kMeasurementLabelGuid, kMeasurementLabelLayout);
constexpr TypeDescriptor kCageConfigType = Record("CageConfig", kCageConfigGuid, kCageConfigLayout);
constexpr TypeDescriptor kMiscExperimentConfigType =
    Record("MiscExperimentConfig", kMiscExperimentConfigGuid, kMiscExperimentConfigLayout);
constexpr TypeDescriptor kExpConfigType = Record("ExpConfig", kExpConfigGuid, kExpConfigLayout);
constexpr TypeDescriptor kMdtaColumnLabelType =
    Record("MdtaColumnLabel", kMdtaColumnLabelGuid, kMdtaColumnLabelLayout);
constexpr TypeDescriptor kEnvironmentLabelType =
    Record("EnvironmentLabel", kEnvironmentLabelGuid, kEnvironmentLabelLayout);
constexpr TypeDescriptor kMdtaHeaderType = Record("MdtaHeader", kMdtaHeaderGuid, kMdtaHeaderLayout);

}  // namespace

// A type's position is its index: kCdtaTranslatorInterface is 0, kCdtaErrorType 4, kMdtaHeaderType
// 13. Inserting an entry shifts all those after it, and the count 14 must then change in the
// header as well.
constinit const std::array<const TypeDescriptor*, 14> kTypes = {
    &kCdtaTranslatorInterface, &kCdtaTranslatorClass, &kMdtaTranslatorInterface,
    &kMdtaTranslatorClass,     &kCdtaErrorType,       &kCdtaColumnLabelType,
    &kMeasurementLabelType,    &kCageConfigType,      &kMiscExperimentConfigType,
    &kExpConfigType,           &kMdtaErrorType,       &kMdtaColumnLabelType,
    &kEnvironmentLabelType,    &kMdtaHeaderType,
};

// Compares addresses, not names or GUIDs, so a copy of a descriptor yields -1.
int TypeIndexOf(const TypeDescriptor& type) {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (kTypes[i] == &type) return static_cast<int>(i);
  }
  return -1;
}

int TypeIndexOf(const RecordLayout& layout) {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    // Types that are not records have a null `record`, which can never equal the address of a
    // layout, so they need no check of their kind.
    if (kTypes[i]->record == &layout) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vemra::component
