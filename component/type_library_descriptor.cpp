#include "component/type_library_descriptor.hpp"

#include "component/identifiers.hpp"
#include "records/layout_tables.hpp"
#include "translator/outcome.hpp"

namespace vemra::component {

constinit const LibraryDescriptor kLibrary{
    kLibraryName,
    kLibId,
    kLibraryMajor,
    kLibraryMinor,
    kLibraryLcid,
    1,  // SYS_WIN32
    0,
    kLibraryDescription,
    nullptr,
    0,
    {"stdole2.tlb", kStdOleLibId, 2, 0, 0},
};

namespace {
constexpr TypeDescriptor Interface(const char* name, Guid iid, std::int8_t outcome_enum) {
  return {name, TypeKind::kDualInterface, iid, kDualInterfaceFlags, outcome_enum, 0, nullptr};
}
constexpr TypeDescriptor CoClass(const char* name, Guid clsid, std::int8_t interface_index) {
  return {name, TypeKind::kCoClass, clsid, kTypeFlagCanCreate, interface_index, 0, nullptr};
}
constexpr TypeDescriptor Enum(const char* name, Guid guid, std::int32_t first) {
  return {name, TypeKind::kEnum, guid, 0, -1, first, nullptr};
}
constexpr TypeDescriptor Record(const char* name, Guid guid, const RecordLayout& layout) {
  return {name, TypeKind::kRecord, guid, 0, -1, 0, &layout};
}
}  // namespace

constinit const std::array<TypeDescriptor, 14> kTypes = {{
    Interface("_CdtaTranslator", kCdtaTranslatorIid, 4),
    CoClass("CdtaTranslator", kCdtaTranslatorClsid, 0),
    Interface("_MdtaTranslator", kMdtaTranslatorIid, 10),
    CoClass("MdtaTranslator", kMdtaTranslatorClsid, 2),
    Enum("CdtaError", kCdtaErrorGuid, static_cast<std::int32_t>(CdtaError::NoError)),
    Record("CdtaColumnLabel", kCdtaColumnLabelGuid, kCdtaColumnLabelLayout),
    Record("MeasurementLabel", kMeasurementLabelGuid, kMeasurementLabelLayout),
    Record("CageConfig", kCageConfigGuid, kCageConfigLayout),
    Record("MiscExperimentConfig", kMiscExperimentConfigGuid, kMiscExperimentConfigLayout),
    Record("ExpConfig", kExpConfigGuid, kExpConfigLayout),
    Enum("MdtaError", kMdtaErrorGuid, static_cast<std::int32_t>(MdtaError::NoError)),
    Record("MdtaColumnLabel", kMdtaColumnLabelGuid, kMdtaColumnLabelLayout),
    Record("EnvironmentLabel", kEnvironmentLabelGuid, kEnvironmentLabelLayout),
    Record("MdtaHeader", kMdtaHeaderGuid, kMdtaHeaderLayout),
}};

int TypeIndexOf(const RecordLayout& layout) {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (kTypes[i].record == &layout) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vemra::component
