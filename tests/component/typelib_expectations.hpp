#pragma once

// What the Vemra type library must hold on each platform, written out as
// literal values, independently of the descriptors the library is built
// from. The native writer tests and the read-back through the platform's
// loader under Wine both check against this one table; where the two
// platforms differ, the table has a column for each.
#include <cstdint>
#include <vector>

namespace vemra::test::typelib {

struct Platform {
  const char* name;
  int syskind;                // SYS_WIN32 1, SYS_WIN64 3
  unsigned pointer_size;      // interface and class instances, virtual-table slots
  unsigned record_alignment;  // of every record: each has a pointer-sized field
  int description_sizes[6];   // FUNCDESC, ELEMDESC, TYPEDESC, VARDESC, VARIANT, ARRAYDESC
};
inline constexpr Platform kWin32{"win32", 1, 4, 4, {52, 16, 8, 36, 16, 20}};
inline constexpr Platform kWin64{"win64", 3, 8, 8, {88, 32, 16, 64, 24, 32}};
inline constexpr const Platform* kPlatforms[] = {&kWin32, &kWin64};

// Two numbers, one per platform.
struct PerPlatform {
  unsigned win32;
  unsigned win64;
  unsigned On(const Platform& platform) const { return &platform == &kWin64 ? win64 : win32; }
};

inline constexpr const char* kLibId = "{000EE250-711B-4536-8CC9-2CD343E0C5B5}";
inline constexpr const char* kLibraryName = "Vemra";
inline constexpr const char* kLibraryHelp = "Vemra Data Translator for ORMIS v1.10";
inline constexpr int kMajor = 14;
inline constexpr int kMinor = 0;
inline constexpr const char* kStdOleLibId = "{00020430-0000-0000-C000-000000000046}";
inline constexpr const char* kIDispatchIid = "{00020400-0000-0000-C000-000000000046}";

// Type kinds as the platform numbers them.
enum Kind : int { kEnum = 0, kRecord = 1, kInterface = 3, kDispatch = 4, kCoClass = 5 };

struct Type {
  const char* name;
  Kind kind;  // a dual interface: its dispatch view
  const char* guid;
  unsigned flags;
};
inline constexpr unsigned kDualFlags = 0x11D0;
inline constexpr Type kTypes[] = {
    {"_CdtaTranslator", kDispatch, "{1AA12184-2B94-4B43-8A6D-1992217B82FB}", kDualFlags},
    {"CdtaTranslator", kCoClass, "{78BF252B-3AEC-4F6D-8D9D-A3040048679C}", 0x0002},
    {"_MdtaTranslator", kDispatch, "{C4161AFB-7456-4219-AF47-D596A642F63C}", kDualFlags},
    {"MdtaTranslator", kCoClass, "{C5D16B53-3F29-4F8B-A4CE-69F685CF669D}", 0x0002},
    {"CdtaError", kEnum, "{6E029A97-164B-432C-AB6F-B75086289A9B}", 0},
    {"CdtaColumnLabel", kRecord, "{312BF75E-B183-4D7B-B803-7226FF8E161F}", 0},
    {"MeasurementLabel", kRecord, "{C74595E6-F2A4-481E-9298-59EF24044196}", 0},
    {"CageConfig", kRecord, "{07DD38C3-A347-4DDF-8DA8-EB1BBCF34EC1}", 0},
    {"MiscExperimentConfig", kRecord, "{9EF6054E-CD7D-435D-B25D-07255D51A002}", 0},
    {"ExpConfig", kRecord, "{F0F77CCA-F620-479E-B6E7-B723E2D09F33}", 0},
    {"MdtaError", kEnum, "{0469A1B9-DD57-49EF-B70F-ECB90C228FE7}", 0},
    {"MdtaColumnLabel", kRecord, "{04972B8B-E644-4FBE-80D6-FB3E4C257DF7}", 0},
    {"EnvironmentLabel", kRecord, "{CF328AB2-9A08-45B8-8FBE-3E6042C9EF02}", 0},
    {"MdtaHeader", kRecord, "{0B9CD935-F9DE-44F4-A239-D2DD8777675F}", 0},
};

// Invoke kinds as the platform numbers them.
enum Invoke : int { kMethod = 1, kPropertyGet = 2 };

struct Member {
  const char* name;
  std::int32_t id;
  Invoke invoke;
  unsigned slot;          // in the virtual table; its offset is slot times the pointer size
  const char* parameter;  // the one named in-parameter, a BSTR
  const char* result;     // through the out/retval parameter; "Outcome": the enumeration
};
inline constexpr Member kMembers[] = {
    {"TempFile", 0x68030003, kPropertyGet, 7, nullptr, "BSTR"},
    {"IsTempAlive", 0x68030002, kPropertyGet, 8, nullptr, "VARIANT_BOOL"},
    {"Error", 0x68030001, kPropertyGet, 9, nullptr, "Outcome"},
    {"ErrorDescription", 0x68030000, kPropertyGet, 10, nullptr, "BSTR"},
    {"Translate", 0x60030005, kMethod, 11, "filename", "VARIANT_BOOL"},
    {"KillTemp", 0x60030006, kMethod, 12, nullptr, nullptr},
};
inline constexpr unsigned kVirtualTableSlots = 13;  // IUnknown's 3, IDispatch's 4, the 6 members
inline constexpr unsigned kDispatchSlots = 7;

struct Interface {
  int index;
  const char* outcome;
};
inline constexpr Interface kInterfaces[] = {{0, "CdtaError"}, {2, "MdtaError"}};

struct Class {
  int index;
  const char* interface_name;
  const char* iid;
};
inline constexpr Class kClasses[] = {
    {1, "_CdtaTranslator", "{1AA12184-2B94-4B43-8A6D-1992217B82FB}"},
    {3, "_MdtaTranslator", "{C4161AFB-7456-4219-AF47-D596A642F63C}"},
};

inline constexpr const char* kOutcomeNames[] = {"NoError", "TranslateError", "KillTempError",
                                                "ZeroIndexesError"};
struct Enumeration {
  int index;
  std::int32_t first;
};
inline constexpr Enumeration kEnumerations[] = {{4, 100}, {10, 200}};
inline constexpr std::int32_t kFirstVariableId = 0x40000000;

// Fields of records: 4-byte packing on win32, natural alignment on win64.
struct Field {
  const char* name;
  const char* type;  // "BSTR", "I2", "SAFEARRAY(BSTR)", "CageConfig[32]", ...
  PerPlatform offset;
};
struct Record {
  int index;
  PerPlatform size;
  std::vector<Field> fields;
};
inline const Record kRecords[] = {
    {5,
     {16, 32},
     {{"Label", "BSTR", {0, 0}},
      {"Column", "I2", {4, 8}},
      {"Format", "BSTR", {8, 16}},
      {"ColWidth", "I2", {12, 24}}}},
    {6,
     {12, 24},
     {{"Label", "SAFEARRAY(CdtaColumnLabel)", {0, 0}},
      {"Units", "SAFEARRAY(BSTR)", {4, 8}},
      {"UpperBound", "I2", {8, 16}}}},
    {7,
     {84, 160},
     {{"ENA", "BSTR", {0, 0}},
      {"SubjectID", "BSTR", {4, 8}},
      {"SubjectMass", "R4", {8, 16}},
      {"Flow", "R4", {12, 20}},
      {"Label", "BSTR[8]", {16, 24}},
      {"Info", "BSTR[8]", {48, 88}},
      {"Group", "I2", {80, 152}}}},
    {8,
     {92, 152},
     {{"Intervals", "I4", {0, 0}},
      {"RefMeasure", "I4", {4, 4}},
      {"RefSettle", "I4", {8, 8}},
      {"CageMeasure", "I4", {12, 12}},
      {"CageSettle", "I4", {16, 16}},
      {"RefMethod", "BSTR", {20, 24}},
      {"RefN", "I2", {24, 32}},
      {"VolUnits", "BSTR", {28, 40}},
      {"MassUnits", "BSTR", {32, 48}},
      {"TimeUnits", "BSTR", {36, 56}},
      {"SubjectMassUnits", "BSTR", {40, 64}},
      {"Heat", "BSTR", {44, 72}},
      {"K1", "R4", {48, 80}},
      {"K2", "R4", {52, 84}},
      {"K3", "R4", {56, 88}},
      {"AccUnits", "BSTR", {60, 96}},
      {"EffMass", "R4", {64, 104}},
      {"PrintIt", "BSTR", {68, 112}},
      {"ActFreq", "I4", {72, 120}},
      {"CountWindowsStart", "I4", {76, 124}},
      {"CountWindowDuration", "I4", {80, 128}},
      {"Notes", "BSTR", {84, 136}},
      {"CalInfo", "BSTR", {88, 144}}}},
    {9,
     {2880, 5464},
     {{"Name", "BSTR", {0, 0}},
      {"DateTime", "DATE", {4, 8}},
      {"Comment", "BSTR", {12, 16}},
      {"MiscConfig", "MiscExperimentConfig", {16, 24}},
      {"Meta", "MeasurementLabel", {108, 176}},
      {"Feed", "MeasurementLabel", {120, 200}},
      {"Urine", "MeasurementLabel", {132, 224}},
      {"Drink", "MeasurementLabel", {144, 248}},
      {"Act", "MeasurementLabel", {156, 272}},
      {"Temp", "MeasurementLabel", {168, 296}},
      {"UDT", "MeasurementLabel", {180, 320}},
      {"Cages", "CageConfig[32]", {192, 344}}}},
    {11,
     {16, 32},
     {{"Label", "BSTR", {0, 0}},
      {"Column", "I2", {4, 8}},
      {"Format", "BSTR", {8, 16}},
      {"ColWidth", "I2", {12, 24}}}},
    {12,
     {12, 24},
     {{"Label", "SAFEARRAY(MdtaColumnLabel)", {0, 0}},
      {"Units", "SAFEARRAY(BSTR)", {4, 8}},
      {"UpperBound", "I2", {8, 16}}}},
    {13,
     {28, 48},
     {{"Name", "BSTR", {0, 0}},
      {"DateTime", "DATE", {4, 8}},
      {"Comments", "BSTR", {12, 16}},
      {"EnvironmentLabels", "EnvironmentLabel", {16, 24}}}},
};

}  // namespace vemra::test::typelib
