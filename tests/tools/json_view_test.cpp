// The JSON form of a record: what show --json writes, that build gives back
// every record's bytes from it, and that the views fail where the reader does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records/record_error.hpp"
#include "support/record_forms.hpp"

namespace vemra::test {
namespace {

using tool::CodePage;

// The bytes of a record in the file, and how to build one back from JSON.
struct RoundTrip {
  std::string what;
  Bytes bytes;
  // Not owned: it points at the object LayoutOf returns by reference, so that object has to
  // outlive the list of cases.
  const RecordLayout* layout;
  // A plain function pointer hides the record type, so one list can hold both kinds of record. It
  // has to belong to the same type as the layout, which Case ensures by taking both from Record.
  Bytes (*build)(const std::string&);
  std::uint32_t code_page = CodePage::kDefault;
  // Each part is looked for as a substring, so neither order nor repetition is checked; with an
  // empty list only the bytes are compared.
  std::vector<std::string> shown = {};  // parts the JSON must hold
};

// The record is encoded here and now, so changing it after the call does not alter a case already
// made.
template <class Record>
RoundTrip Case(std::string what, const Record& record, std::uint32_t code_page = 1252,
               std::vector<std::string> shown = {}) {
  return {std::move(what), Encode(record), &LayoutOf<Record>(),
          &Build<Record>,  code_page,      std::move(shown)};
}

// Takes raw bits, not a double, so that a signalling NaN reaches the record without a
// floating-point conversion that could alter it.
MdtaHeader EnvironmentDated(std::uint64_t bits) {
  MdtaHeader record = SampleEnvironment(1);
  record.DateTime.bits = bits;
  return record;
}

MdtaHeader EnvironmentNamed(Text name) {
  MdtaHeader record = SampleEnvironment(1);
  record.Name = std::move(name);
  return record;
}

std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> cases;
  cases.push_back(Case("sample environment", SampleEnvironment(1)));
  cases.push_back(Case("sample experiment", SampleExperiment(-3)));
  cases.push_back(Case("empty experiment record", ExpConfig{}));
  cases.push_back(Case("empty environment record", MdtaHeader{}));

  // Texts: every byte, under each kind of code page.
  ExpConfig texts = SampleExperiment(1);
  texts.Name = AllBytes();
  texts.Comment = "\x81\x8D\x8F\x90\x9D";         // what Windows-1252 leaves undefined
  // Holds a literal backslash followed by x81, then the single byte 0x81. The escaped form doubles
  // the literal backslash to keep the two apart, and JSON then doubles every backslash again,
  // hence four against two in the expected part.
  texts.MiscConfig.Notes = "C:\\data\\x81 \x81";  // a text that already reads like an escape
  // Windows-1252 has a character for each of these bytes, so the label is expected as a plain
  // string without the Escaped object.
  texts.Cages[3].Label[5] = "\x80\x9F\xFF \"quoted\"\t";
  texts.Meta.Units.elements[0] = "\x90";
  cases.push_back(Case("texts with every byte, Windows-1252", texts, 1252,
                       {R"("Comment": {"Escaped": "\\x81\\x8D\\x8F\\x90\\x9D"})",
                        R"("Notes": {"Escaped": "C:\\\\data\\\\x81 \\x81"})",
                        R"("Label": ["", "", "", "", "", "€Ÿÿ \"quoted\"\t", "", ""])"}));
  cases.push_back(Case("texts with every byte, UTF-8", texts, 65001));
  // ISO 8859-1 gives every byte a character, so 0x81 becomes the control character U+0081, written
  // as a JSON escape and not as an Escaped object.
  cases.push_back(Case("texts with every byte, ISO 8859-1", texts, 28591,
                       {R"("Comment": "\u0081\u008D\u008F\u0090\u009D")"}));
  cases.push_back(Case("texts with every byte, Windows-1251", texts, 1251));
  cases.push_back(Case("Cyrillic in Windows-1251", EnvironmentNamed("\xCF\xF0\xE8\xE2\xE5\xF2"),
                       1251, {R"("Name": "Привет")"}));
  // The bad sequences are an overlong slash, a surrogate, a value above U+10FFFF and a character
  // cut short. One of them is enough to put the whole text in the escaped form, where the
  // well-formed characters stay readable.
  cases.push_back(
      Case("UTF-8, well and badly formed",
           EnvironmentNamed("\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 | \xC0\xAF \xED\xA0\x80 "
                            "\xF4\x90\x80\x80 \xE4\xB8"),
           65001,
           {R"("Name": {"Escaped": "é 中 😀 | \\xC0\\xAF \\xED\\xA0\\x80 )"
            R"(\\xF4\\x90\\x80\\x80 \\xE4\\xB8"})"}));
  cases.push_back(Case("a text of 65535 bytes", EnvironmentNamed(Text(65535, '\x81'))));

  // Floats whose bits are no ordinary number, and the edges of the finite ones.
  ExpConfig floats = SampleExperiment(1);
  // Bits are assigned directly because passing a signalling NaN through a float may quiet it and
  // change the bytes.
  floats.MiscConfig.K1.bits = 0x7F800001;  // signalling NaN
  floats.MiscConfig.K2.bits = 0xFFC12345;  // quiet NaN with a payload
  floats.MiscConfig.K3.bits = 0x7F800000;  // +infinity
  floats.MiscConfig.EffMass.bits = 0xFF800000;
  // Minus zero compares equal to zero, so only the bytes and the written "-0.0" can show a lost
  // sign.
  floats.Cages[0].SubjectMass.bits = 0x80000000;  // -0
  // Its value is about 1.4e-45, but 1e-45 is expected: the shortest digits that read back as the
  // same float.
  floats.Cages[0].Flow.bits = 0x00000001;         // the smallest subnormal
  floats.Cages[1].SubjectMass.bits = 0x7F7FFFFF;  // the largest finite
  floats.Cages[1].Flow = Float32::From(0.1f);
  cases.push_back(Case("floats: NaNs, infinities, -0, subnormal, largest", floats, 1252,
                       {R"("K1": {"Bits": "0x7F800001"})", R"("K2": {"Bits": "0xFFC12345"})",
                        R"("SubjectMass": -0.0)", R"("Flow": 1e-45)",
                        R"("SubjectMass": 3.4028235e+38)", R"("Flow": 0.1)"}));

  // Dates with and without a calendar form.
  const std::pair<std::uint64_t, const char*> dates[] = {
      {0x7FF8000000000000, R"({"Bits": "0x7FF8000000000000"})"},  // NaN
      {0x7FF0000000000001, R"({"Bits": "0x7FF0000000000001"})"},  // signalling NaN
      {0xFFF0000000000000, R"({"Bits": "0xFFF0000000000000"})"},  // -infinity
      {Date::From(1e300).bits, R"({"Bits": "0x7E37E43C8800759C"})"},
      {Date::From(-657435.0).bits, R"({"Bits": "0xC124103600000000"})"},
      {Date::From(-657434.0).bits, R"("0100-01-01T00:00:00", "Value": -657434)"},
      {Date::From(-1.25).bits, R"("1899-12-29T06:00:00", "Value": -1.25)"},
      {Date::From(-0.0).bits, R"("1899-12-30T00:00:00", "Value": -0.0)"},
      {Date::From(5e-324).bits, R"("1899-12-30T00:00:00", "Value": 5e-324)"},
      {Date::From(45000.123456789).bits, R"("2023-03-15T02:57:46.667", "Value": 45000.123456789)"},
      {Date::From(2958465.9999999).bits, R"("9999-12-31T23:59:59.991", "Value": 2958465.9999999)"},
      {0x41469240FFFFFFFF, R"({"Bits": "0x41469240FFFFFFFF"})"},  // rounds into 10000
  };
  // The expected part also names the case. Value stands beside the calendar text because that text
  // is rounded to milliseconds: 5e-324 reads as plain midnight, and the fraction .123456789 of a
  // day is 10666.6667 seconds, shown as 02:57:46.667.
  for (const auto& [bits, shown] : dates) {
    cases.push_back(Case("date " + std::string(shown), EnvironmentDated(bits), 1252, {shown}));
  }

  // Arrays of every shape: several dimensions, no elements, not dimensioned.
  ExpConfig arrays = SampleExperiment(1);
  // Each pair is a count and a lower bound. The counts must multiply to the number of elements: 2
  // x 3 makes the six texts below.
  arrays.Meta.Units.dims = {{2, 1}, {3, -4}};
  arrays.Meta.Units.elements = {"a", "b", "", "d", "e", "f"};
  // Made with four labels in one dimension, then reshaped to 2 x 2; replacing the dimensions
  // leaves the elements alone.
  arrays.Meta.Label = LabelArray<CdtaColumnLabel>(0, 4);
  arrays.Meta.Label.dims = {{2, 0}, {2, 7}};
  arrays.Feed.Units = {{{0, 1}, {4000000000u, 0}}, {}};  // 0 x 4e9: no elements
  arrays.Feed.Label = LabelArray<CdtaColumnLabel>(0, 2);
  // The last dimension starts at the largest signed 32-bit index and has two elements, so its
  // upper index, 2147483648, no longer fits in 32 signed bits.
  arrays.Feed.Label.dims = {{1, 0}, {1, -1}, {2, 2147483647}};
  arrays.Drink.Label = {};                                         // not dimensioned
  arrays.Drink.Units = DynamicArray<Text>::OneDimensional(5, {});  // one dimension, empty
  // The lowest 32-bit bound is written as a subtraction because 2147483648 does not fit in an int
  // before it is negated.
  arrays.UDT.Units = DynamicArray<Text>::OneDimensional(-2147483647 - 1, {"low"});
  cases.push_back(Case("arrays of several dimensions, empty and not dimensioned", arrays, 1252,
                       {R"("Dimensions": [{"Count": 2, "LowerBound": 1}, )"
                        R"({"Count": 3, "LowerBound": -4}])",
                        R"("Elements": ["a", "b", "", "d", "e", "f"])",
                        R"("Dimensions": [{"Count": 0, "LowerBound": 1}, )"
                        R"({"Count": 4000000000, "LowerBound": 0}],)",
                        R"("Dimensions": [],)", R"({"Count": 0, "LowerBound": 5}])"}));
  MdtaHeader environment_arrays;
  environment_arrays.EnvironmentLabels.Label = LabelArray<MdtaColumnLabel>(0, 6);
  environment_arrays.EnvironmentLabels.Label.dims = {{3, 1}, {2, 1}};
  // Disagrees with the 3 x 2 labels on purpose: the field has to come back as stored, not be
  // worked out from the array.
  environment_arrays.EnvironmentLabels.UpperBound = -5;
  cases.push_back(
      Case("environment: two-dimensional labels, units not dimensioned", environment_arrays));
  return cases;
}

TEST(RecordJson, ShowThenBuildGivesBackEveryByte) {
  for (const RoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.what + ", code page " + std::to_string(c.code_page));
    const std::string json = JsonOf(c.bytes, *c.layout, Page(c.code_page));
    for (const std::string& part : c.shown) {
      EXPECT_NE(json.find(part), std::string::npos) << "missing " << part << " in\n" << json;
    }
    // An exception from the build is reported with its JSON, and the remaining cases still run.
    try {
      EXPECT_EQ(c.build(json), c.bytes) << json;
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what() << "\n" << json;
    }
    // The tree walks the same record without a failure.
    EXPECT_NE(TreeOf(c.bytes, *c.layout, Page(c.code_page)).find("  offset  field"),
              std::string::npos);
  }
}

TEST(RecordJson, WorkedExampleAsJson) {
  // Compares the whole text, which fixes field order, indentation and the final newline as well as
  // the values.
  EXPECT_EQ(JsonOf(kWorkedExample, kMdtaHeaderLayout), R"({
  "CodePage": 1252,
  "MdtaHeader": {
    "Name": "ab",
    "DateTime": {"Date": "1899-12-31T12:00:00", "Value": 1.5},
    "Comments": "",
    "EnvironmentLabels": {
      "Label": {
        "Dimensions": [{"Count": 1, "LowerBound": 1}],
        "Elements": [
          {"Label": "x", "Column": 2, "Format": "", "ColWidth": 10}
        ]
      },
      "Units": {
        "Dimensions": [{"Count": 1, "LowerBound": 1}],
        "Elements": ["g"]
      },
      "UpperBound": 1
    }
  }
}
)");
}

TEST(RecordJson, ViewsFailWhereTheReaderFails) {
  // Keeps bytes 0 to 46, so UpperBound has just its first byte left. The error names byte 46,
  // where the field starts, and 47, where the data ends.
  const Bytes cut(kWorkedExample.begin(), kWorkedExample.begin() + 47);
  for (const bool json : {true, false}) {
    try {
      json ? JsonOf(cut, kMdtaHeaderLayout) : TreeOf(cut, kMdtaHeaderLayout);
      ADD_FAILURE() << "no failure";
    } catch (const RecordError& error) {
      EXPECT_STREQ(error.what(),
                   "unexpected end of file at byte 46 reading EnvironmentLabels.UpperBound: the "
                   "file ends at byte 47");
    }
  }
}

}  // namespace
}  // namespace vemra::test
