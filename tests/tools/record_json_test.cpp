// The JSON form and the tree view of a record: what they show, that show and
// build give back every record's bytes, and what build refuses.
#include <gtest/gtest.h>

#include <bit>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "records/record_error.hpp"
#include "support/fixtures.hpp"
#include "tools/form/json_view.hpp"
#include "tools/form/record_builder.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/automation_date.hpp"
#include "tools/text/code_page.hpp"

namespace vemra::test {
namespace {

using tool::BuildError;
using tool::CodePage;

// The number must be one the tool knows: the pointer from Find is dereferenced without a check, so
// these tests pass only supported numbers here.
const CodePage& Page(std::uint32_t number) { return *CodePage::Find(number); }

// Runs the JSON view over bytes held in memory and returns what it wrote. A failure of the reader
// passes straight through to the caller, which ViewsFailWhereTheReaderFails relies on.
std::string JsonOf(const Bytes& bytes, const RecordLayout& layout,
                   const CodePage& page = CodePage::Default()) {
  MemorySource source(bytes);
  tool::StringOutput out;
  tool::WriteJsonView(source, layout, page, out);
  return out.Text();
}

std::string TreeOf(const Bytes& bytes, const RecordLayout& layout,
                   const CodePage& page = CodePage::Default()) {
  MemorySource source(bytes);
  tool::StringOutput out;
  tool::WriteTreeView(source, layout, page, out);
  return out.Text();
}

// Takes no code page, because the JSON names its own in CodePage. Only the layout is fixed by the
// template argument, so JSON holding the other kind of record is refused rather than built.
template <class Record>
Bytes Build(const std::string& json) {
  std::istringstream in(json);
  tool::StringOutput out;
  tool::BuildRecord(in, LayoutOf<Record>(), out);
  const std::string& bytes = out.Text();
  // Copies by pointer and size, since a built record is binary and may hold zero bytes anywhere.
  // The copy is made while the sink that holds the string is still alive.
  return Bytes(reinterpret_cast<const std::byte*>(bytes.data()),
               reinterpret_cast<const std::byte*>(bytes.data() + bytes.size()));
}

Text AllBytes() {
  Text text;
  // The counter is an int because a char could not reach 256 to end the loop. The text starts with
  // a zero byte, so it also checks that no step stops at a terminator.
  for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
  return text;
}

// The bytes of a record in the file, and how to build one back from JSON.
struct RoundTrip {
  // Names the case in the trace, so that a failure in the long loop can be placed.
  std::string what;
  Bytes bytes;
  // Points at the layout LayoutOf returns by reference; nothing is owned here.
  const RecordLayout* layout;
  // A plain function pointer hides the record type, so experiments and environments can sit in one
  // vector and run through the same loop.
  Bytes (*build)(const std::string&);
  std::uint32_t code_page = CodePage::kDefault;
  std::vector<std::string> shown = {};  // parts the JSON must hold
};

// Deduces the record type from the argument and takes the bytes, the layout and the build function
// from that one type, so the three cannot disagree. The code page affects only how the bytes are
// shown, not how they are encoded here.
template <class Record>
RoundTrip Case(std::string what, const Record& record, std::uint32_t code_page = 1252,
               std::vector<std::string> shown = {}) {
  return {std::move(what), Encode(record), &LayoutOf<Record>(),
          &Build<Record>,  code_page,      std::move(shown)};
}

// Takes raw bits instead of a double, so that a signalling NaN or a payload reaches the record
// without any floating-point step that might change it.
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

// Builds the table that ShowThenBuildGivesBackEveryByte walks. Each block starts from a fresh
// sample and changes the fields under test, so an odd text cannot hide a fault in an odd float or
// array.
std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> cases;
  cases.push_back(Case("sample environment", SampleEnvironment(1)));
  cases.push_back(Case("sample experiment", SampleExperiment(-3)));
  cases.push_back(Case("empty experiment record", ExpConfig{}));
  cases.push_back(Case("empty environment record", MdtaHeader{}));

  // Texts: every byte, under each kind of code page.
  ExpConfig texts = SampleExperiment(1);
  // Under UTF-8 the upper half of these bytes is malformed, while ISO 8859-1 has a character for
  // each of them, so one text takes different paths under the pages below.
  texts.Name = AllBytes();
  texts.Comment = "\x81\x8D\x8F\x90\x9D";         // what Windows-1252 leaves undefined
  // Holds a real backslash followed by x81, then the byte 0x81 itself. In the escaped form the
  // real backslash is doubled and the byte is written with a single one, which is what keeps the
  // two apart when building.
  texts.MiscConfig.Notes = "C:\\data\\x81 \x81";  // a text that already reads like an escape
  // Windows-1252 has characters for 0x80, 0x9F and 0xFF, so this label must appear as a plain
  // string, with only the JSON escapes for the quotes and the tab.
  texts.Cages[3].Label[5] = "\x80\x9F\xFF \"quoted\"\t";
  texts.Meta.Units.elements[0] = "\x90";
  cases.push_back(Case("texts with every byte, Windows-1252", texts, 1252,
                       {R"("Comment": {"Escaped": "\\x81\\x8D\\x8F\\x90\\x9D"})",
                        R"("Notes": {"Escaped": "C:\\\\data\\\\x81 \\x81"})",
                        R"("Label": ["", "", "", "", "", "€Ÿÿ \"quoted\"\t", "", ""])"}));
  cases.push_back(Case("texts with every byte, UTF-8", texts, 65001));
  // ISO 8859-1 maps 0x81 to the control character U+0081, so the comment that needed the Escaped
  // form under Windows-1252 is an ordinary JSON string here.
  cases.push_back(Case("texts with every byte, ISO 8859-1", texts, 28591,
                       {R"("Comment": "\u0081\u008D\u008F\u0090\u009D")"}));
  cases.push_back(Case("texts with every byte, Windows-1251", texts, 1251));
  cases.push_back(Case("Cyrillic in Windows-1251", EnvironmentNamed("\xCF\xF0\xE8\xE2\xE5\xF2"),
                       1251, {R"("Name": "Привет")"}));
  // The first three characters are well formed, of two, three and four bytes. After the bar come
  // an overlong form, a surrogate, a value above U+10FFFF and a sequence cut short; each of their
  // bytes must be escaped singly, while the good characters stay readable.
  cases.push_back(
      Case("UTF-8, well and badly formed",
           EnvironmentNamed("\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 | \xC0\xAF \xED\xA0\x80 "
                            "\xF4\x90\x80\x80 \xE4\xB8"),
           65001,
           {R"("Name": {"Escaped": "é 中 😀 | \\xC0\\xAF \\xED\\xA0\\x80 )"
            R"(\\xF4\\x90\\x80\\x80 \\xE4\\xB8"})"}));
  // The longest text a record can hold, made of a byte that needs escaping. Each byte becomes five
  // characters of JSON, as the backslash is itself doubled, so the string has 327675 characters
  // and must still be under the parser's limit on string length.
  cases.push_back(Case("a text of 65535 bytes", EnvironmentNamed(Text(65535, '\x81'))));

  // Floats whose bits are no ordinary number, and the edges of the finite ones.
  ExpConfig floats = SampleExperiment(1);
  floats.MiscConfig.K1.bits = 0x7F800001;  // signalling NaN
  floats.MiscConfig.K2.bits = 0xFFC12345;  // quiet NaN with a payload
  floats.MiscConfig.K3.bits = 0x7F800000;  // +infinity
  // Minus infinity: the bits of K3 with the sign bit set.
  floats.MiscConfig.EffMass.bits = 0xFF800000;
  floats.Cages[0].SubjectMass.bits = 0x80000000;  // -0
  floats.Cages[0].Flow.bits = 0x00000001;         // the smallest subnormal
  floats.Cages[1].SubjectMass.bits = 0x7F7FFFFF;  // the largest finite
  // Must be shown as 0.1, the shortest decimal that reads back to the same float, not as the
  // longer decimal its double value would give. The subnormal above is shown as 1e-45 for the same
  // reason.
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
  // The expected JSON also serves as the case's name. Dates with a calendar form carry Value
  // beside Date because the text is rounded to milliseconds: 5e-324 reads as midnight of day 0,
  // and only Value brings its bits back. The last entry is the largest double below 2958466, whose
  // text would round into the year 10000, so it falls back to Bits.
  for (const auto& [bits, shown] : dates) {
    cases.push_back(Case("date " + std::string(shown), EnvironmentDated(bits), 1252, {shown}));
  }

  // Arrays of every shape: several dimensions, no elements, not dimensioned.
  ExpConfig arrays = SampleExperiment(1);
  // Each pair is a count and a lower bound. The counts multiply to 2 x 3 = 6, which must equal the
  // number of elements set on the next line.
  arrays.Meta.Units.dims = {{2, 1}, {3, -4}};
  arrays.Meta.Units.elements = {"a", "b", "", "d", "e", "f"};
  arrays.Meta.Label = LabelArray<CdtaColumnLabel>(0, 4);
  // Replaces the dimensions only; 2 x 2 still matches the four labels already in the array.
  arrays.Meta.Label.dims = {{2, 0}, {2, 7}};
  // One zero count makes the product zero however large the other is, so neither direction may try
  // to make room for 4000000000 elements.
  arrays.Feed.Units = {{{0, 1}, {4000000000u, 0}}, {}};  // 0 x 4e9: no elements
  arrays.Feed.Label = LabelArray<CdtaColumnLabel>(0, 2);
  // Two elements from a lower bound of 2147483647 would put the second index past a signed 32-bit
  // integer. The record stores only count and bound, so this must survive.
  arrays.Feed.Label.dims = {{1, 0}, {1, -1}, {2, 2147483647}};
  // Having no dimensions differs from having one dimension of count 0, as on the next line. Both
  // hold no elements, but their bytes differ and the JSON must keep them apart.
  arrays.Drink.Label = {};                                         // not dimensioned
  arrays.Drink.Units = DynamicArray<Text>::OneDimensional(5, {});  // one dimension, empty
  // The smallest 32-bit integer, written as a subtraction because 2147483648 alone does not fit an
  // int.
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
  // The stored UpperBound agrees with no array here. It must come back as stored, not be worked
  // out from the counts.
  environment_arrays.EnvironmentLabels.UpperBound = -5;
  cases.push_back(
      Case("environment: two-dimensional labels, units not dimensioned", environment_arrays));
  return cases;
}

TEST(RecordJson, ShowThenBuildGivesBackEveryByte) {
  for (const RoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.what + ", code page " + std::to_string(c.code_page));
    // The page is given only for showing. Build gets nothing but the text, so the loop also proves
    // that the JSON carries its code page.
    const std::string json = JsonOf(c.bytes, *c.layout, Page(c.code_page));
    // These parts guard the form itself: a view and a builder that agreed on some other notation
    // would pass the byte comparison alone.
    for (const std::string& part : c.shown) {
      EXPECT_NE(json.find(part), std::string::npos) << "missing " << part << " in\n" << json;
    }
    // Catching here turns a refusal into a failure of this one case, printed with its JSON, and
    // lets the remaining cases run.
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

// 48 bytes shared by three tests. The tree test depends on where each field starts and the test of
// failures on the last field being cut, so a change here moves their expected offsets and messages
// too.
const Bytes kWorkedExample = Hex({
    0x02, 0x00, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x78, 0x02, 0x00, 0x00, 0x00, 0x0A,
    0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x67, 0x01, 0x00,
});

TEST(RecordJson, WorkedExampleAsJson) {
  // Compares the whole output, so member order, indentation, the placing of an element record on
  // one line and the final newline are all fixed by this test.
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

TEST(RecordJson, WorkedExampleAsTreeWithByteOffsets) {
  // Offsets follow from the sizes before them. Name takes two length bytes and two characters, so
  // DateTime starts at 4, and its eight bytes put Comments at 12. An array opens with a two-byte
  // number of dimensions and eight bytes for each, so the array at 14 has its first element at 24.
  // A nested record shares the offset of its first field.
  EXPECT_EQ(TreeOf(kWorkedExample, kMdtaHeaderLayout),
            "  offset  field                           value\n"
            "       0  Name                            \"ab\"\n"
            "       4  DateTime                        1899-12-31T12:00:00 (1.5)\n"
            "      12  Comments                        \"\"\n"
            "      14  EnvironmentLabels               EnvironmentLabel\n"
            "      14    Label                         1 dimension (count 1, lower bound 1): "
            "1 element\n"
            "      24      [1]                         MdtaColumnLabel\n"
            "      24        Label                     \"x\"\n"
            "      27        Column                    2\n"
            "      29        Format                    \"\"\n"
            "      31        ColWidth                  10\n"
            "      33    Units                         1 dimension (count 1, lower bound 1): "
            "1 element\n"
            "      43      [1]                         \"g\"\n"
            "      46    UpperBound                    1\n");
}

TEST(RecordJson, TreeShowsOddValuesAndEveryShapeOfArray) {
  MdtaHeader record;
  // Six bytes: a backslash, an undefined byte, a quote and a newline among two letters. With the
  // length they end at 8, where the tree must place DateTime.
  record.Name = "a\\b\x81\"\n";
  record.DateTime.bits = 0x7FF8000000000001;
  // With more than one dimension the tree numbers elements from 0 in stored order, as in element
  // 0, where an array of one dimension shows the index counted from its lower bound.
  record.EnvironmentLabels.Units.dims = {{2, 1}, {1, 0}};
  record.EnvironmentLabels.Units.elements = {"p", "q"};
  const std::string tree = TreeOf(Encode(record), kMdtaHeaderLayout);
  for (const char* line : {
           R"(       0  Name                            "a\\b\x81\"\n")",
           "       8  DateTime                        NaN (bits 0x7FF8000000000001)",
           "      18    Label                         not dimensioned",
           "      20    Units                         2 dimensions (count 2, lower bound 1) "
           "(count 1, lower bound 0): 2 elements",
           "      38      [element 0]                 \"p\"",
           "      41      [element 1]                 \"q\"",
       }) {
    // The newline added to the wanted text ties it to the end of a line, so a value with something
    // extra after it does not match.
    EXPECT_NE(tree.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << tree;
  }
  // A finite value far outside the calendar: the tree must give the number and its bits in place
  // of a date.
  record.DateTime = Date::From(-1e20);
  EXPECT_NE(TreeOf(Encode(record), kMdtaHeaderLayout)
                .find("-1e+20, no calendar form (bits 0xC415AF1D78B58C40)"),
            std::string::npos);
}

TEST(RecordJson, ViewsFailWhereTheReaderFails) {
  // Leaves out the last byte. UpperBound starts at 46 and needs two bytes, so one is present and
  // the read fails inside the field, not at its edge.
  const Bytes cut(kWorkedExample.begin(), kWorkedExample.begin() + 47);
  for (const bool json : {true, false}) {
    try {
      // The returned text is dropped, as only the exception matters. Both views must fail with the
      // same words, naming the field, its start and the end of the file.
      json ? JsonOf(cut, kMdtaHeaderLayout) : TreeOf(cut, kMdtaHeaderLayout);
      ADD_FAILURE() << "no failure";
    } catch (const RecordError& error) {
      EXPECT_STREQ(error.what(),
                   "unexpected end of file at byte 46 reading EnvironmentLabels.UpperBound: the "
                   "file ends at byte 47");
    }
  }
}

// Day 0 is 30 December 1899. The whole part picks the day and the size of the fraction picks the
// time, also below zero: -1.25 is day -1 plus a quarter day, 06:00 on the 29th, and -0.25 is 06:00
// on day 0 itself.
TEST(AutomationDate, CalendarTextByTheAutomationRules) {
  const std::pair<double, std::optional<std::string>> cases[] = {
      {0.0, "1899-12-30T00:00:00"},
      {1.5, "1899-12-31T12:00:00"},
      {2.0, "1900-01-01T00:00:00"},
      {60.0, "1900-02-28T00:00:00"},  // no 29 February 1900
      {61.0, "1900-03-01T00:00:00"},
      {-1.25, "1899-12-29T06:00:00"},  // the fraction counts forward on negative days
      {-0.25, "1899-12-30T06:00:00"},
      {36526.0, "2000-01-01T00:00:00"},
      {36585.0, "2000-02-29T00:00:00"},
      {46013.375, "2025-12-22T09:00:00"},
      {0.5 / 86400000.0, "1899-12-30T00:00:00.001"},  // half a millisecond rounds up
      {1.0 - 0.4 / 86400000.0, "1899-12-31T00:00:00"},
      {-657434.0, "0100-01-01T00:00:00"},
      {2958465.5, "9999-12-31T12:00:00"},
      {-657435.0, std::nullopt},
      {2958466.0, std::nullopt},
      {2958465.9999999999, std::nullopt},  // rounds into the year 10000
      {1e300, std::nullopt},
  };
  for (const auto& [value, text] : cases) {
    // The time is rounded to the millisecond before the day is settled, so a value 0.4 ms short of
    // day 1 shows as day 1. An empty optional stands for a value outside the years 100 to 9999.
    EXPECT_EQ(tool::CalendarText(value), text) << value;
  }
}

TEST(CodePages, EveryByteComesBackThroughTheEscapedForm) {
  const Text all = AllBytes();
  // Views the text in place without copying, so the text must live through the call. The temporary
  // from substr near the end of this test does, as it lasts until its full expression ends.
  const auto bytes = [](const Text& text) {
    return std::span(reinterpret_cast<const std::byte*>(text.data()), text.size());
  };
  for (const CodePage& page : CodePage::All()) {
    SCOPED_TRACE(page.Name());
    std::string escaped;
    // Runs all 256 bytes as one text, which also checks that escapes and characters next to each
    // other are told apart on the way back.
    page.DecodeEscaped(bytes(all), escaped);
    std::string back;
    page.EncodeEscaped(escaped, back);
    EXPECT_EQ(back, all);
    // Then each byte alone, so that Decode's answer can be matched with the escaped form of
    // exactly that byte. Under UTF-8 this makes every byte from 0x80 up malformed.
    for (int byte = 0; byte < 256; ++byte) {
      const Text one(1, static_cast<char>(byte));
      std::string decoded;
      const bool exact = page.Decode(bytes(one), decoded);
      std::string one_escaped;
      page.DecodeEscaped(bytes(one), one_escaped);
      // A byte is escaped exactly when the code page has no character for it.
      EXPECT_EQ(exact, one_escaped.find("\\x") == std::string::npos) << byte;
      // The backslash is left out because the escaped form doubles it even though the code page
      // has the character.
      if (exact && byte != '\\') {
        EXPECT_EQ(one_escaped, decoded) << byte;
      }
    }
  }
  std::string undefined;
  // Takes the 32 bytes 0x80 to 0x9F, where Windows-1252 has characters for 27 and leaves five
  // undefined.
  Page(1252).DecodeEscaped(bytes(all.substr(0x80, 0x20)), undefined);
  EXPECT_EQ(undefined, "€\\x81‚ƒ„…†‡ˆ‰Š‹Œ\\x8DŽ\\x8F\\x90‘’“”•–—˜™š›œ\\x9DžŸ");
}

TEST(CodePages, FoundByNumberOrName) {
  // Compares addresses: a lookup must give the shared page itself, the one Default returns,
  // whichever spelling finds it.
  EXPECT_EQ(CodePage::Find("1252"), &CodePage::Default());
  EXPECT_EQ(CodePage::Find("Windows-1252"), &CodePage::Default());
  // Names match without regard to case, and CP is accepted as a prefix as well as the full name.
  EXPECT_EQ(CodePage::Find("CP1251")->Number(), 1251u);
  EXPECT_EQ(CodePage::Find("utf-8")->Number(), 65001u);
  EXPECT_EQ(CodePage::Find("65001")->Name(), std::string("utf-8"));
  EXPECT_EQ(CodePage::Find("ISO-8859-1")->Number(), 28591u);
  // A number that is not offered and a prefix without a number both give null, not the default
  // page.
  EXPECT_EQ(CodePage::Find("437"), nullptr);
  EXPECT_EQ(CodePage::Find("windows-"), nullptr);
}

// A JSON form changed at one place must be refused with the path and what was wanted.
struct Refusal {
  const char* what;
  // Edits the parsed form; null when the case needs only an edit of the text.
  std::function<void(nlohmann::ordered_json&)> change;
  // The whole message, compared exactly, so a change in the builder's wording must be made here
  // too.
  const char* message;
  // Edits the text after it is written out, for input a parsed JSON value cannot hold, such as a
  // member given twice or a word that is not JSON.
  std::function<std::string(std::string)> edit_text = nullptr;
};

void ExpectRefusals(const std::string& good, bool experiment,
                    std::initializer_list<Refusal> cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed afresh for each case, so one case's change never reaches the next.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(good);
    if (c.change) c.change(json);
    std::string text = json.dump(2);
    if (c.edit_text) text = c.edit_text(text);
    try {
      // Only a BuildError counts as a refusal. Any other exception leaves this function and fails
      // the test.
      experiment ? Build<ExpConfig>(text) : Build<MdtaHeader>(text);
      ADD_FAILURE() << "accepted";
    } catch (const BuildError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

using Json = nlohmann::ordered_json;

// Every object's members in the other order; arrays keep theirs.
Json Reversed(const Json& json) {
  // Arrays keep their order because it carries meaning, but the objects inside them are still
  // reversed.
  if (json.is_array()) {
    Json out = Json::array();
    for (const Json& element : json) out.push_back(Reversed(element));
    return out;
  }
  if (!json.is_object()) return json;
  Json out = Json::object();
  std::vector<std::pair<std::string, Json>> members;
  for (const auto& [key, value] : json.items()) members.emplace_back(key, Reversed(value));
  // Works because ordered_json keeps members in the order they are inserted; the plain json type
  // would sort them again.
  for (auto it = members.rbegin(); it != members.rend(); ++it) out[it->first] = it->second;
  return out;
}

TEST(BuildRefuses, EnvironmentJsonThatDoesNotFit) {
  const std::string good = JsonOf(Encode(SampleEnvironment(1)), kMdtaHeaderLayout);
  // The unchanged form must build first. Otherwise a fault in the sample could be what gets
  // refused in the cases below.
  ASSERT_EQ(Build<MdtaHeader>(good), Encode(SampleEnvironment(1)));
  ExpectRefusals(
      good, false,
      {
          {"a wrong type", [](Json& j) { j["MdtaHeader"]["Comments"] = 5; },
           "$.MdtaHeader.Comments: expected a text: a string, or {\"Escaped\": a string}, found "
           "the number 5"},
          {"a wrong type in an element",
           [](Json& j) { j["MdtaHeader"]["EnvironmentLabels"]["Label"]["Elements"][1] = true; },
           "$.MdtaHeader.EnvironmentLabels.Label.Elements[1]: expected an object, a "
           "MdtaColumnLabel record, found true"},
          {"a missing field",
           [](Json& j) { j["MdtaHeader"]["EnvironmentLabels"].erase("UpperBound"); },
           "$.MdtaHeader.EnvironmentLabels: missing the field UpperBound of EnvironmentLabel"},
          {"missing fields",
           [](Json& j) {
             auto& label = j["MdtaHeader"]["EnvironmentLabels"]["Label"]["Elements"][2];
             label.erase("Label");
             label.erase("ColWidth");
           },
           "$.MdtaHeader.EnvironmentLabels.Label.Elements[2]: missing the fields Label, ColWidth "
           "of MdtaColumnLabel"},
          {"an unknown field", [](Json& j) { j["MdtaHeader"]["Colour"] = "red"; },
           "$.MdtaHeader.Colour: no such field in MdtaHeader; its fields are Name, DateTime, "
           "Comments, EnvironmentLabels"},
          {"a field given twice", nullptr, "$.MdtaHeader.Comments: given twice",
           [](std::string text) {
             // Replacing zero characters inserts, so a first valid Comments lands before the
             // existing one and the refusal must come at the second.
             return text.replace(text.find("\"Comments\""), 0, "\"Comments\": \"once\", ");
           }},
          {"a text over 65535 bytes",
           [](Json& j) { j["MdtaHeader"]["Name"] = std::string(65536, 'a'); },
           "$.MdtaHeader.Name: the text is 65536 bytes long in code page 1252; a text holds at "
           "most 65535"},
          {"a text over 65535 bytes once escapes are undone",
           [](Json& j) {
             // Four characters for each byte, so the string is 262144 characters long, but the
             // limit applies to the 65536 bytes left after the escapes are undone.
             std::string escaped;
             for (int i = 0; i < 65536; ++i) escaped += "\\x81";
             j["MdtaHeader"]["Name"] = {{"Escaped", escaped}};
           },
           "$.MdtaHeader.Name: the text is 65536 bytes long in code page 1252; a text holds at "
           "most 65535"},
          {"a text over 65535 bytes in UTF-8, of fewer characters",
           [](Json& j) {
             j["CodePage"] = 65001;
             std::string text;
             // Each character takes two bytes in UTF-8: 33000 of them are within 65535 as
             // characters and pass it as 66000 bytes.
             for (int i = 0; i < 33000; ++i) text += "\xC3\xA9";
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Elements"][1] = text;
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Elements[1]: the text is 66000 bytes long in "
           "code page 65001; a text holds at most 65535"},
          {"fewer elements than the counts",
           [](Json& j) { j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Elements"].erase(1); },
           "$.MdtaHeader.EnvironmentLabels.Units: the dimensions call for 2 elements but "
           "Elements holds 1"},
          {"counts of two dimensions and too many elements",
           [](Json& j) {
             // The sample's labels stay as they are while the counts now call for 2 x 1 = 2, so
             // the third, Elements[2], is the first one too many.
             j["MdtaHeader"]["EnvironmentLabels"]["Label"]["Dimensions"] =
                 Json::parse(R"([{"Count": 2, "LowerBound": 1}, {"Count": 1, "LowerBound": 0}])");
           },
           "$.MdtaHeader.EnvironmentLabels.Label.Elements[2]: the dimensions call for 2 elements "
           "(2 x 1) but Elements holds more"},
          {"refused at the first element past the counts, before the rest is read",
           [](Json& j) {
             auto& units = j["MdtaHeader"]["EnvironmentLabels"]["Units"];
             units["Dimensions"][0]["Count"] = 1;
             // The second element already passes the count of 1. The edit below turns the third
             // into something that is not JSON, so a builder that read on before checking would
             // report a syntax error instead.
             units["Elements"] = {"a", "b", "c"};
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Elements[1]: the dimensions call for 1 elements "
           "but Elements holds more",
           [](std::string text) { return text.replace(text.find("\"c\""), 3, "not JSON"); }},
          {"elements before dimensions that call for fewer, refused when the array ends",
           [](Json& j) {
             auto& units = j["MdtaHeader"]["EnvironmentLabels"]["Units"];
             Json dims = units["Dimensions"];
             dims[0]["Count"] = 1;
             // Erasing and adding again moves Dimensions behind Elements, since ordered_json puts
             // a new member last. The count is then unknown while elements are read, so the
             // message speaks of the whole array and not of one element. The dimensions are copied
             // first because erasing destroys them.
             units.erase("Dimensions");
             units["Dimensions"] = dims;
           },
           "$.MdtaHeader.EnvironmentLabels.Units: the dimensions call for 1 elements but "
           "Elements holds 2"},
          {"more than 65535 dimensions, refused at the next",
           [](Json& j) {
             auto& units = j["MdtaHeader"]["EnvironmentLabels"]["Units"];
             units["Dimensions"] = Json::array();
             // One more than the 65535 that the record's two-byte number of dimensions can
             // express.
             for (int i = 0; i < 65536; ++i) {
               units["Dimensions"].push_back({{"Count", 1}, {"LowerBound", 0}});
             }
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Dimensions: more than 65535 dimensions; an array "
           "has at most 65535"},
          {"elements of an array not dimensioned",
           [](Json& j) {
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"] = Json::array();
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Elements[0]: the dimensions call for no "
           "elements (not dimensioned) but Elements holds more"},
          {"counts whose product passes 2^64",
           [](Json& j) {
             // The product is near 2^96. Kept in 64 bits it would wrap to 12884901887 and give a
             // wrong count in the message, so passing 2^64 has to be noticed.
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"] = Json::parse(
                 R"([{"Count": 4294967295, "LowerBound": 0}, {"Count": 4294967295, "LowerBound": 0},
                     {"Count": 4294967295, "LowerBound": 0}])");
           },
           "$.MdtaHeader.EnvironmentLabels.Units: the dimensions call for more than 2^64 "
           "elements (4294967295 x 4294967295 x 4294967295) but Elements holds 2"},
          {"a dimension without its lower bound",
           [](Json& j) {
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"][0].erase("LowerBound");
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Dimensions[0]: missing LowerBound"},
          {"a count beyond 32 bits",
           [](Json& j) {
             // One past the largest 32-bit count; cut to 32 bits it would become 0 and pass for an
             // empty array.
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"][0]["Count"] = 4294967296;
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Dimensions[0].Count: expected an element count, "
           "0 to 4294967295, found the number 4294967296"},
          {"a 16-bit integer out of range",
           [](Json& j) { j["MdtaHeader"]["EnvironmentLabels"]["UpperBound"] = -32769; },
           "$.MdtaHeader.EnvironmentLabels.UpperBound: expected a 16-bit integer, -32768 to "
           "32767, found the number -32769"},
          {"a 16-bit integer one past its top",
           [](Json& j) { j["MdtaHeader"]["EnvironmentLabels"]["UpperBound"] = 32768; },
           "$.MdtaHeader.EnvironmentLabels.UpperBound: expected a 16-bit integer, -32768 to "
           "32767, found the number 32768"},
          {"a negative count",
           [](Json& j) {
             // Must not turn into 4294967295 by conversion to an unsigned type.
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"][0]["Count"] = -1;
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Dimensions[0].Count: expected an element count, "
           "0 to 4294967295, found the number -1"},
          {"a fraction for an integer",
           [](Json& j) {
             j["MdtaHeader"]["EnvironmentLabels"]["Label"]["Elements"][0]["Column"] = 1.5;
           },
           "$.MdtaHeader.EnvironmentLabels.Label.Elements[0].Column: expected a 16-bit integer, "
           "-32768 to 32767, found the number 1.5"},
          {"a date's text that is not its value",
           [](Json& j) { j["MdtaHeader"]["DateTime"]["Date"] = "2023-03-15T12:00:01"; },
           "$.MdtaHeader.DateTime: Date \"2023-03-15T12:00:01\" is not the text of Value 45000.5, "
           "which is \"2023-03-15T12:00:00\"; Value gives the date, Date only shows it"},
          {"a date with neither its value nor its text",
           [](Json& j) {
             // Leaves an empty object, which is different from a date that has Date alone; that
             // one is accepted.
             j["MdtaHeader"]["DateTime"].erase("Value");
             j["MdtaHeader"]["DateTime"].erase("Date");
           },
           "$.MdtaHeader.DateTime: missing Value (or Date)"},
          {"a date's text that is no day",
           [](Json& j) {
             // The form is right but 2025 is not a leap year, so the day itself must be checked.
             j["MdtaHeader"]["DateTime"] = {{"Date", "2025-02-29"}};
           },
           "$.MdtaHeader.DateTime.Date: expected a string, an ISO 8601 date (2025-12-22) or date "
           "and time (2025-12-22T09:00:00), found the string \"2025-02-29\""},
          {"a date as a text in another form",
           [](Json& j) { j["MdtaHeader"]["DateTime"] = "2025-12-22 09:00"; },
           "$.MdtaHeader.DateTime: expected a date: its ISO 8601 text, {\"Value\": a number, "
           "\"Date\": its text} (either alone, or both when they agree) or {\"Bits\": \"0x\" and "
           "16 "
           "hex digits}, found the string \"2025-12-22 09:00\""},
          {"a date by bits and by value",
           [](Json& j) { j["MdtaHeader"]["DateTime"]["Bits"] = "0x0000000000000000"; },
           "$.MdtaHeader.DateTime: a date is given either by Bits or by Value (and Date), not "
           "both"},
          {"bits of the wrong width",
           [](Json& j) {
             // Eight hex digits are the width of a float's Bits; a date needs sixteen.
             j["MdtaHeader"]["DateTime"] = {{"Bits", "0x7FF80000"}};
           },
           "$.MdtaHeader.DateTime.Bits: expected a string, \"0x\" and 16 hex digits, found the "
           "string \"0x7FF80000\""},
          {"a character the code page has not, in a text held before the code page was known",
           [](Json& j) {
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Elements"][1] = "中";
             // Reversing puts CodePage last, so the text has to be held until the page is known.
             // The refusal must still name the element it came from and not the place where
             // CodePage was read.
             j = Reversed(j);
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Elements[1]: the character U+4E2D (中) cannot be "
           "written in code page 1252 (windows-1252)"},
          {"a character the code page has not", [](Json& j) { j["MdtaHeader"]["Name"] = "中"; },
           "$.MdtaHeader.Name: the character U+4E2D (中) cannot be written in code page 1252 "
           "(windows-1252)"},
          {"a malformed escape",
           [](Json& j) {
             // One hex digit after the x where two are needed. The position in the message counts
             // from 0, so the letter is character 0 and the backslash character 1.
             j["MdtaHeader"]["Name"] = {{"Escaped", "a\\x8"}};
           },
           "$.MdtaHeader.Name: a backslash at character 1 must be followed by a second backslash "
           "or by x and two hex digits"},
          {"an unknown code page", [](Json& j) { j["CodePage"] = 437; },
           "$.CodePage: expected a code page, one of 874, 1250, 1251, 1252, 1253, 1254, 1255, "
           "1256, 1257, 1258, 28591, 65001, found the number 437"},
          {"no code page", [](Json& j) { j.erase("CodePage"); }, "$: missing CodePage"},
          {"the other kind's record",
           [](Json& j) {
             j = {{"CodePage", 1252}, {"ExpConfig", j["MdtaHeader"]}};
           },
           "$.ExpConfig: no such member; expected CodePage and MdtaHeader"},
          {"a string longer than any text can be written, refused before it is held",
           [](Json& j) { j["MdtaHeader"]["Name"] = std::string(65535 * 24 + 65, 'a'); },
           "at byte 52: a string longer than any the form has (more than 1572904 characters)"},
          {"a number too long for any value", [](Json& j) { j["MdtaHeader"]["Name"] = "NUMBER"; },
           "at byte 52: a number or a word longer than any the form has (more than 4096 "
           "characters)",
           [](std::string text) {
             // Swaps the quoted placeholder, eight characters with its quotes, for a 1 and 4096
             // zeros: 4097 characters, one over the limit. It is done in the text because a parsed
             // number would not keep its digits.
             return text.replace(text.find("\"NUMBER\""), 8, "1" + std::string(4096, '0'));
           }},
          {"not JSON", nullptr,
           "not JSON at byte 53 (in $.MdtaHeader.Name): parse error at line 4, column 13: "
           "syntax error while parsing value - invalid literal; last read: '\"Name\": e'",
           [](std::string text) { return text.replace(text.find("\"env\""), 5, "env"); }},
      });
}

// A plain 0 and -0 are the same integer to a JSON parser, not to a float.
template <class Record>
Record BuiltWith(Json json, const char* number) {
  // The placeholder goes in as a string and is replaced with its quotes in the finished text, so
  // the builder sees the exact spelling, minus sign included. The text must appear in the JSON
  // once, as only the first is replaced.
  std::string text = json.dump();
  text.replace(text.find("\"NUMBER\""), 8, number);
  return Decode<Record>(Build<Record>(text));
}

// JSON members have no order: a tool that writes Elements before Dimensions
// builds the same record.
TEST(Build, ElementsBeforeDimensionsBuildTheSameRecord) {
  const Bytes bytes = Encode(SampleEnvironment(3));
  Json json = Json::parse(JsonOf(bytes, kMdtaHeaderLayout));
  for (const char* array : {"Label", "Units"}) {
    auto& field = json["MdtaHeader"]["EnvironmentLabels"][array];
    // Copied before the erase, which destroys the original; adding it again then places it after
    // Elements.
    const Json dims = field["Dimensions"];
    field.erase("Dimensions");
    field["Dimensions"] = dims;
  }
  // Confirms that the reordering took effect; without it the test would pass on the usual order
  // and prove nothing.
  ASSERT_LT(json.dump().find("\"Elements\""), json.dump().find("\"Dimensions\""));
  EXPECT_EQ(Build<MdtaHeader>(json.dump()), bytes);
}

// Members in any order build the same bytes: sorted as `jq -S` sorts them,
// or every object's members reversed, so that the record comes before its
// code page and every member before those it follows in the file. Code page
// 1251 shows that texts held before the code page is known are encoded
// with it.
TEST(Build, MembersInAnyOrderBuildTheSameRecord) {
  ExpConfig experiment_record = SampleExperiment(3);
  MdtaHeader environment_record = SampleEnvironment(3);
  // Under the default page these bytes would be shown and built as other letters, so a builder
  // that encoded held texts before reading CodePage would be caught.
  experiment_record.Cages[31].Info[7] = "\xCF\xF0\xE8";  // "При" in 1251, "Ïðè" in 1252
  environment_record.Name = "\xCF\xF0\xE8";
  const Bytes experiment = Encode(experiment_record);
  const Bytes environment = Encode(environment_record);
  const Json shown[] = {Json::parse(JsonOf(experiment, kExpConfigLayout, Page(1251))),
                        Json::parse(JsonOf(environment, kMdtaHeaderLayout, Page(1251)))};
  for (const Json& json : shown) {
    const bool is_experiment = json.contains("ExpConfig");
    const Bytes& bytes = is_experiment ? experiment : environment;
    const auto build = is_experiment ? &Build<ExpConfig> : &Build<MdtaHeader>;
    // The plain json type keeps its members sorted by name, so parsing and writing again sorts
    // every object.
    const std::string sorted = nlohmann::json::parse(json.dump()).dump();
    const std::string reversed = Reversed(json).dump();
    // Makes sure the record really comes before CodePage in the reversed text, which is the order
    // that forces texts to be held.
    ASSERT_LT(reversed.find(is_experiment ? "\"ExpConfig\"" : "\"MdtaHeader\""),
              reversed.find("\"CodePage\""));
    EXPECT_EQ(build(sorted), bytes) << sorted;
    EXPECT_EQ(build(reversed), bytes) << reversed;
  }
}

TEST(Build, MinusZeroGivesNegativeZero) {
  Json experiment = Json::parse(JsonOf(Encode(SampleExperiment(1)), kExpConfigLayout));
  experiment["ExpConfig"]["MiscConfig"]["K2"] = "NUMBER";
  Json environment = Json::parse(JsonOf(Encode(SampleEnvironment(1)), kMdtaHeaderLayout));
  environment["MdtaHeader"]["DateTime"] = {{"Value", "NUMBER"}};
  // Covers the sign on an integer zero and on a fractional zero, with plain 0 and -1 to show that
  // the sign is neither invented nor lost elsewhere.
  for (const char* number : {"-0", "0", "-0.0", "-1"}) {
    SCOPED_TRACE(number);
    // Compares bits because 0.0 == -0.0 is true and would hide a lost sign. For -0 the float must
    // be 0x80000000, and for 0 all bits clear.
    EXPECT_EQ(BuiltWith<ExpConfig>(experiment, number).MiscConfig.K2.bits,
              std::bit_cast<std::uint32_t>(std::stof(number)));
    EXPECT_EQ(BuiltWith<MdtaHeader>(environment, number).DateTime.bits,
              std::bit_cast<std::uint64_t>(std::stod(number)));
  }
}

// A date given by its ISO 8601 text, alone or as Date without Value, is the
// automation date of that day and time.
TEST(Build, DateByItsTextIsItsValue) {
  // The time is optional, and so are its seconds and their fraction. Before day 0 the fraction
  // moves away from zero: 06:00 on 29 December 1899 is -1 - 0.25 = -1.25, not -0.75.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"2025-12-22", 46013.0},
      {"2025-12-22T09:00:00", 46013.375},
      {"2025-12-22T09:00", 46013.375},
      {"2024-02-29T18:00", 45351.75},
      {"1900-03-01", 61.0},
      {"1899-12-30T12:00:00.5", 0.5 + 500.0 / 86400000},
      {"1899-12-29T06:00:00", -1.25},  // before day 0 the fraction still counts on
      {"0100-01-01", -657434.0},
      {"9999-12-31T23:59:59.999", 2958465.9999999884},
  };
  Json json = Json::parse(JsonOf(Encode(SampleEnvironment(1)), kMdtaHeaderLayout));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Tries the bare string and an object with Date alone; both must give the same value.
    for (const Json& date : {Json(c.text), Json{{"Date", c.text}}}) {
      json["MdtaHeader"]["DateTime"] = date;
      // Compares bits, not nearness: the builder must reach the very double listed, also for times
      // with milliseconds.
      EXPECT_EQ(Decode<MdtaHeader>(Build<MdtaHeader>(json.dump())).DateTime.bits,
                std::bit_cast<std::uint64_t>(c.value));
    }
  }
}

TEST(BuildRefuses, ExperimentJsonThatDoesNotFit) {
  const std::string good = JsonOf(Encode(SampleExperiment(1)), kExpConfigLayout);
  // The flag selects ExpConfig. Its fixed arrays have no Dimensions, so their length comes from
  // the layout: one that is short is counted to its end and reported as 7 elements, while one that
  // is long is reported only as more than 8. The number 1e39 is a valid double but passes the
  // largest float, about 3.4e38, and must be refused rather than become infinity.
  ExpectRefusals(
      good, true,
      {
          {"a fixed array one short", [](Json& j) { j["ExpConfig"]["Cages"][3]["Label"].erase(7); },
           "$.ExpConfig.Cages[3].Label: expected an array of 8 texts, found 7 elements"},
          {"a fixed array one long",
           [](Json& j) { j["ExpConfig"]["Cages"][31]["Info"].push_back("x"); },
           "$.ExpConfig.Cages[31].Info: expected an array of 8 texts, found more than 8 elements"},
          {"33 cages",
           [](Json& j) { j["ExpConfig"]["Cages"].push_back(j["ExpConfig"]["Cages"][0]); },
           "$.ExpConfig.Cages: expected an array of 32 CageConfig records, found more than 32 "
           "elements"},
          {"a float beyond its range", [](Json& j) { j["ExpConfig"]["MiscConfig"]["K2"] = 1e39; },
           "$.ExpConfig.MiscConfig.K2: the number 1e+39 lies beyond the range of a 32-bit float; "
           "an infinity or a NaN is given as {\"Bits\": \"0x...\"}"},
          {"a float as a string", [](Json& j) { j["ExpConfig"]["MiscConfig"]["K2"] = "1.5"; },
           "$.ExpConfig.MiscConfig.K2: expected a float: a number, or {\"Bits\": \"0x\" and 8 hex "
           "digits}, found a string"},
          {"a wrong type deep inside",
           [](Json& j) { j["ExpConfig"]["UDT"]["Label"]["Elements"][0]["Format"] = nullptr; },
           "$.ExpConfig.UDT.Label.Elements[0].Format: expected a text: a string, or {\"Escaped\": "
           "a string}, found null"},
      });
}

}  // namespace
}  // namespace vemra::test
