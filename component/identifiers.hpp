/*
 * Gives the library's names, version and GUIDs as inline constexpr data, so any number of sources
 * can include them and still share one definition. The GUID texts become Guid values while
 * compiling, so other static initializers can use them in any order. Registry entries and built
 * clients refer to the library by such values, so changing one cuts the link with what is already
 * installed.
 */
#pragma once

#include "component/guid.hpp"

// Every fixed identifier of the automation library, named once.
namespace vemra::component {

inline constexpr const char* kLibraryName = "Vemra";
inline constexpr const char* kLibraryDescription = "Vemra Data Translator for ORMIS v1.10";
// Registry keys spell the version in hexadecimal: 14.0 appears there as e.0.
inline constexpr std::uint16_t kLibraryMajor = 14;
inline constexpr std::uint16_t kLibraryMinor = 0;
// Locale 0 is the language-neutral one, spelt 0 in the registry key below the version.
inline constexpr std::uint32_t kLibraryLcid = 0;

// The creatable classes and their default interfaces.
inline constexpr const char* kCdtaTranslatorName = "CdtaTranslator";
inline constexpr const char* kCdtaTranslatorInterfaceName = "_CdtaTranslator";
inline constexpr const char* kMdtaTranslatorName = "MdtaTranslator";
inline constexpr const char* kMdtaTranslatorInterfaceName = "_MdtaTranslator";

// ParseGuid takes exactly 38 characters plus the terminator; a missing digit or a misplaced hyphen
// stops the build.
inline constexpr Guid kLibId = ParseGuid("{000EE250-711B-4536-8CC9-2CD343E0C5B5}");

// An IID stands for one exact interface contract: a change to the methods or their order needs a
// new one, or clients already built would call through the wrong slots.
inline constexpr Guid kCdtaTranslatorIid = ParseGuid("{1AA12184-2B94-4B43-8A6D-1992217B82FB}");
inline constexpr Guid kCdtaTranslatorClsid = ParseGuid("{78BF252B-3AEC-4F6D-8D9D-A3040048679C}");
inline constexpr Guid kMdtaTranslatorIid = ParseGuid("{C4161AFB-7456-4219-AF47-D596A642F63C}");
inline constexpr Guid kMdtaTranslatorClsid = ParseGuid("{C5D16B53-3F29-4F8B-A4CE-69F685CF669D}");

inline constexpr Guid kCdtaErrorGuid = ParseGuid("{6E029A97-164B-432C-AB6F-B75086289A9B}");
inline constexpr Guid kMdtaErrorGuid = ParseGuid("{0469A1B9-DD57-49EF-B70F-ECB90C228FE7}");

inline constexpr Guid kCdtaColumnLabelGuid = ParseGuid("{312BF75E-B183-4D7B-B803-7226FF8E161F}");
inline constexpr Guid kMeasurementLabelGuid = ParseGuid("{C74595E6-F2A4-481E-9298-59EF24044196}");
inline constexpr Guid kCageConfigGuid = ParseGuid("{07DD38C3-A347-4DDF-8DA8-EB1BBCF34EC1}");
inline constexpr Guid kMiscExperimentConfigGuid =
    ParseGuid("{9EF6054E-CD7D-435D-B25D-07255D51A002}");
inline constexpr Guid kExpConfigGuid = ParseGuid("{F0F77CCA-F620-479E-B6E7-B723E2D09F33}");
inline constexpr Guid kMdtaColumnLabelGuid = ParseGuid("{04972B8B-E644-4FBE-80D6-FB3E4C257DF7}");
inline constexpr Guid kEnvironmentLabelGuid = ParseGuid("{CF328AB2-9A08-45B8-8FBE-3E6042C9EF02}");
inline constexpr Guid kMdtaHeaderGuid = ParseGuid("{0B9CD935-F9DE-44F4-A239-D2DD8777675F}");

// Taken from stdole2.tlb.
inline constexpr Guid kStdOleLibId = ParseGuid("{00020430-0000-0000-C000-000000000046}");
inline constexpr Guid kIDispatchIid = ParseGuid("{00020400-0000-0000-C000-000000000046}");

}  // namespace vemra::component
