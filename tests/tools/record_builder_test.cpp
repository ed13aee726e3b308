// Building a record from its JSON form: members in any order, negative zero,
// dates by their text, and what build refuses, with the path and what was
// wanted there.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/record_forms.hpp"

namespace vemra::test {
namespace {

using tool::BuildError;

// A JSON form changed at one place must be refused with the path and what was wanted.
struct Refusal {
  // Names the case in the trace that gtest prints with a failure; the comparison does not use it.
  const char* what;
  // Edits the parsed form in place. A null one leaves the form as it is, for cases that only edit
  // the text.
  std::function<void(nlohmann::ordered_json&)> change;
  // The whole text of the error, path included, compared for equality. A reworded message in the
  // builder has to be reworded here too.
  const char* message;
  // Edits the text after the form is dumped, for what a JSON value cannot hold: a member given
  // twice, a number thousands of digits long, or something that is not JSON. It runs after change,
  // so it can search for text that change put there.
  std::function<std::string(std::string)> edit_text = nullptr;
};

// Runs each case by itself: parse the good form, change it, dump it, edit the text, build. The
// flag experiment picks the record type for the whole list, since Build takes the type as a
// template argument.
void ExpectRefusals(const std::string& good, bool experiment,
                    std::initializer_list<Refusal> cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed anew for each case, so that one case's change does not reach the next.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(good);
    if (c.change) c.change(json);
    std::string text = json.dump(2);
    if (c.edit_text) text = c.edit_text(text);
    try {
      // The bytes built are dropped, as only the throw matters. An exception of another type is
      // not caught here and fails the test through gtest.
      experiment ? Build<ExpConfig>(text) : Build<MdtaHeader>(text);
      // Reached only when Build returned, so a form wrongly accepted fails its case and the loop
      // goes on to the next.
      ADD_FAILURE() << "accepted";
    } catch (const BuildError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

using Json = nlohmann::ordered_json;

// Every object's members in the other order; arrays keep theirs.
Json Reversed(const Json& json) {
  // The order of an array's elements is part of its value, so they stay in place and only the
  // objects inside them are turned round.
  if (json.is_array()) {
    Json out = Json::array();
    for (const Json& element : json) out.push_back(Reversed(element));
    return out;
  }
  // Numbers, strings, booleans and null hold no members and end the recursion.
  if (!json.is_object()) return json;
  Json out = Json::object();
  // The members are gathered first and then inserted from the last to the first. An ordered_json
  // keeps the order of insertion, so {"a": 1, "b": 2} comes out as {"b": 2, "a": 1}.
  std::vector<std::pair<std::string, Json>> members;
  for (const auto& [key, value] : json.items()) members.emplace_back(key, Reversed(value));
  for (auto it = members.rbegin(); it != members.rend(); ++it) out[it->first] = it->second;
  return out;
}

// The messages rest on the sample's own content: code page 1252, the name "env", two units, at
// least three labels and the date 45000.5, which is noon on 2023-03-15. A change to
// SampleEnvironment(1) can therefore alter the expected texts.
TEST(BuildRefuses, EnvironmentJsonThatDoesNotFit) {
  const std::string good = JsonOf(Encode(SampleEnvironment(1)), kMdtaHeaderLayout);
  // The unchanged form must build back to the very bytes it was shown from. Without this, a
  // refusal below could come from the form itself and not from the case's change.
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
             // Two fields go from one element, so the message has to list both at once and say
             // "fields", where the case before, with one missing, says "field".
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
             // A parsed object holds each key once, so the second Comments is inserted into the
             // text, just before the first one found. The replace has length 0 and takes nothing
             // away.
             return text.replace(text.find("\"Comments\""), 0, "\"Comments\": \"once\", ");
           }},
          {"a text over 65535 bytes",
           [](Json& j) { j["MdtaHeader"]["Name"] = std::string(65536, 'a'); },
           "$.MdtaHeader.Name: the text is 65536 bytes long in code page 1252; a text holds at "
           "most 65535"},
          {"a text over 65535 bytes once escapes are undone",
           [](Json& j) {
             // Each escape is four characters here but one byte once undone. The 65536 escapes are
             // 262144 characters and 65536 bytes, one over the limit, and the message must give
             // the second number.
             std::string escaped;
             for (int i = 0; i < 65536; ++i) escaped += "\\x81";
             j["MdtaHeader"]["Name"] = {{"Escaped", escaped}};
           },
           "$.MdtaHeader.Name: the text is 65536 bytes long in code page 1252; a text holds at "
           "most 65535"},
          {"a text over 65535 bytes in UTF-8, of fewer characters",
           [](Json& j) {
             // The limit is on encoded bytes, not on characters: 33000 characters of two bytes
             // each make 66000 bytes in code page 65001, though 33000 alone would be well within
             // 65535.
             j["CodePage"] = 65001;
             std::string text;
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
             // The counts multiply to 2 x 1 = 2, so elements 0 and 1 are taken and the label at
             // index 2 is the first one too many. The message shows the product because there is
             // more than one dimension.
             j["MdtaHeader"]["EnvironmentLabels"]["Label"]["Dimensions"] =
                 Json::parse(R"([{"Count": 2, "LowerBound": 1}, {"Count": 1, "LowerBound": 0}])");
           },
           "$.MdtaHeader.EnvironmentLabels.Label.Elements[2]: the dimensions call for 2 elements "
           "(2 x 1) but Elements holds more"},
          {"refused at the first element past the counts, before the rest is read",
           [](Json& j) {
             // Dimensions stands before Elements here, so the count of 1 is known when the
             // elements are read and "b", at index 1, is refused. The edit then turns "c" into
             // text that is not JSON; a builder that read on to it would report a syntax error in
             // place of this message.
             auto& units = j["MdtaHeader"]["EnvironmentLabels"]["Units"];
             units["Dimensions"][0]["Count"] = 1;
             units["Elements"] = {"a", "b", "c"};
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Elements[1]: the dimensions call for 1 elements "
           "but Elements holds more",
           [](std::string text) { return text.replace(text.find("\"c\""), 3, "not JSON"); }},
          {"elements before dimensions that call for fewer, refused when the array ends",
           [](Json& j) {
             // The dimensions are copied before the erase destroys them, and putting them back
             // appends them after Elements. With the count unknown while the elements are read,
             // the refusal can name no single element: it gives the array's path and the total of
             // 2 held.
             auto& units = j["MdtaHeader"]["EnvironmentLabels"]["Units"];
             Json dims = units["Dimensions"];
             dims[0]["Count"] = 1;
             units.erase("Dimensions");
             units["Dimensions"] = dims;
           },
           "$.MdtaHeader.EnvironmentLabels.Units: the dimensions call for 1 elements but "
           "Elements holds 2"},
          {"more than 65535 dimensions, refused at the next",
           [](Json& j) {
             // One dimension more than the 65535 allowed. Each count is 1, so the product stays 1
             // and it is the number of dimensions, not of elements, that is refused.
             auto& units = j["MdtaHeader"]["EnvironmentLabels"]["Units"];
             units["Dimensions"] = Json::array();
             for (int i = 0; i < 65536; ++i) {
               units["Dimensions"].push_back({{"Count", 1}, {"LowerBound", 0}});
             }
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Dimensions: more than 65535 dimensions; an array "
           "has at most 65535"},
          {"elements of an array not dimensioned",
           [](Json& j) {
             // An empty list of dimensions means an array that is not dimensioned and calls for no
             // elements, so the first of the two units left in Elements is already too many.
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"] = Json::array();
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Elements[0]: the dimensions call for no "
           "elements (not dimensioned) but Elements holds more"},
          {"counts whose product passes 2^64",
           [](Json& j) {
             // Two such counts still multiply to less than 2^64, namely 2^64 - 2^33 + 1, so it
             // takes the third to pass it. A product that wrapped round would show a wrong number
             // here, so the message must say "more than 2^64".
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"] = Json::parse(
                 R"([{"Count": 4294967295, "LowerBound": 0}, {"Count": 4294967295, "LowerBound": 0},
                     {"Count": 4294967295, "LowerBound": 0}])");
           },
           "$.MdtaHeader.EnvironmentLabels.Units: the dimensions call for more than 2^64 "
           "elements (4294967295 x 4294967295 x 4294967295) but Elements holds 2"},
          {"a dimension without its lower bound",
           [](Json& j) {
             // A missing member has no path of its own, so the path ends at the dimension that
             // lacks it.
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"][0].erase("LowerBound");
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Dimensions[0]: missing LowerBound"},
          {"a count beyond 32 bits",
           [](Json& j) {
             // This is 2^32, one more than the largest count. Cut to 32 bits it would become 0, so
             // it has to be refused and not narrowed.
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
             // A negative number gets the same message as one too large, with the value as it was
             // written and not wrapped to a large unsigned one.
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Dimensions"][0]["Count"] = -1;
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Dimensions[0].Count: expected an element count, "
           "0 to 4294967295, found the number -1"},
          {"a fraction for an integer",
           [](Json& j) {
             // A fraction is refused for an integer field, neither rounded nor cut to 1.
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
             // Either member alone would be enough, so both have to go before the date counts as
             // missing.
             j["MdtaHeader"]["DateTime"].erase("Value");
             j["MdtaHeader"]["DateTime"].erase("Date");
           },
           "$.MdtaHeader.DateTime: missing Value (or Date)"},
          {"a date's text that is no day",
           [](Json& j) {
             // The form of the text is right but 2025 is no leap year. The leap day of 2024 is
             // accepted in DateByItsTextIsItsValue below.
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
             // Eight digits are the width of a 32-bit float's bits; a date has 64 bits and needs
             // all sixteen.
             j["MdtaHeader"]["DateTime"] = {{"Bits", "0x7FF80000"}};
           },
           "$.MdtaHeader.DateTime.Bits: expected a string, \"0x\" and 16 hex digits, found the "
           "string \"0x7FF80000\""},
          {"a character the code page has not, in a text held before the code page was known",
           [](Json& j) {
             // The character is set first and the form reversed after, which puts MdtaHeader
             // before CodePage. Whether the page has the character can only be told once CodePage
             // is read, and the message must still carry the path of the text.
             j["MdtaHeader"]["EnvironmentLabels"]["Units"]["Elements"][1] = "中";
             j = Reversed(j);
           },
           "$.MdtaHeader.EnvironmentLabels.Units.Elements[1]: the character U+4E2D (中) cannot be "
           "written in code page 1252 (windows-1252)"},
          {"a character the code page has not", [](Json& j) { j["MdtaHeader"]["Name"] = "中"; },
           "$.MdtaHeader.Name: the character U+4E2D (中) cannot be written in code page 1252 "
           "(windows-1252)"},
          {"a malformed escape",
           [](Json& j) {
             // The text is a, backslash, x, 8, which has one hex digit where two are needed.
             // Characters are counted from 0, so the backslash is character 1.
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
             // The environment record goes under the other kind's name. The name alone is refused,
             // at $.ExpConfig, before anything is said of the fields inside.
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
             // A 1 and 4096 zeros are 4097 characters, one over the limit. The length 8 in the
             // replace covers the word NUMBER and its two quotes.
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
  // The number is written into the dumped text, because a Json value would already have turned -0
  // into an integer and lost its sign. The form must hold the string "NUMBER", since the result of
  // find is used unchecked.
  std::string text = json.dump();
  text.replace(text.find("\"NUMBER\""), 8, number);
  // The bytes are decoded again so that the caller can compare a single field's bits.
  return Decode<Record>(Build<Record>(text));
}

// JSON members have no order: a tool that writes Elements before Dimensions
// builds the same record.
TEST(Build, ElementsBeforeDimensionsBuildTheSameRecord) {
  const Bytes bytes = Encode(SampleEnvironment(3));
  Json json = Json::parse(JsonOf(bytes, kMdtaHeaderLayout));
  for (const char* array : {"Label", "Units"}) {
    auto& field = json["MdtaHeader"]["EnvironmentLabels"][array];
    // A copy, not a reference: the erase below destroys the original. Inserting the copy
    // afterwards puts it behind Elements, since an ordered_json appends new members.
    const Json dims = field["Dimensions"];
    field.erase("Dimensions");
    field["Dimensions"] = dims;
  }
  // Makes sure the order really changed; otherwise the test would only build the usual form again
  // and pass.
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
  // The last text of the last cage, so that the page has to reach texts deep inside nested arrays
  // as well as a field at the top, as in the environment record.
  experiment_record.Cages[31].Info[7] = "\xCF\xF0\xE8";  // "При" in 1251, "Ïðè" in 1252
  environment_record.Name = "\xCF\xF0\xE8";
  const Bytes experiment = Encode(experiment_record);
  const Bytes environment = Encode(environment_record);
  const Json shown[] = {Json::parse(JsonOf(experiment, kExpConfigLayout, Page(1251))),
                        Json::parse(JsonOf(environment, kMdtaHeaderLayout, Page(1251)))};
  for (const Json& json : shown) {
    // The record's member name tells the kind, which then picks both the expected bytes and the
    // Build to call.
    const bool is_experiment = json.contains("ExpConfig");
    const Bytes& bytes = is_experiment ? experiment : environment;
    const auto build = is_experiment ? &Build<ExpConfig> : &Build<MdtaHeader>;
    // A plain nlohmann::json keeps its members sorted by key, so passing through it sorts the
    // form. Comments then comes before DateTime and Name, the reverse of their order in the
    // layout, while CodePage still comes before the record.
    const std::string sorted = nlohmann::json::parse(json.dump()).dump();
    const std::string reversed = Reversed(json).dump();
    // The sorted form does not put the record ahead of its code page, so this checks that the
    // reversed one does.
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
  // The whole date is replaced, not just its Value, since a Date left from the sample would
  // disagree with the new number and be refused.
  environment["MdtaHeader"]["DateTime"] = {{"Value", "NUMBER"}};
  // The integer and the decimal spelling of minus zero must agree, while 0 must stay positive and
  // -1 must keep its value.
  for (const char* number : {"-0", "0", "-0.0", "-1"}) {
    SCOPED_TRACE(number);
    // Bits are compared because -0.0 == 0.0 holds for floats and would hide a lost sign.
    EXPECT_EQ(BuiltWith<ExpConfig>(experiment, number).MiscConfig.K2.bits,
              std::bit_cast<std::uint32_t>(std::stof(number)));
    EXPECT_EQ(BuiltWith<MdtaHeader>(environment, number).DateTime.bits,
              std::bit_cast<std::uint64_t>(std::stod(number)));
  }
}

// A date given by its ISO 8601 text, alone or as Date without Value, is the
// automation date of that day and time.
TEST(Build, DateByItsTextIsItsValue) {
  const struct {
    const char* text;
    // The whole part counts days from 1899-12-30 and the fraction is the time of day: 09:00 is 9 /
    // 24 = 0.375, hence 46013.375.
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
    // The same text is tried as the date itself and as an object with only Date; the two must
    // build alike.
    for (const Json& date : {Json(c.text), Json{{"Date", c.text}}}) {
      json["MdtaHeader"]["DateTime"] = date;
      // Compared by bits, so a result that is off by the last binary digit fails.
      EXPECT_EQ(Decode<MdtaHeader>(Build<MdtaHeader>(json.dump())).DateTime.bits,
                std::bit_cast<std::uint64_t>(c.value));
    }
  }
}

TEST(BuildRefuses, ExperimentJsonThatDoesNotFit) {
  const std::string good = JsonOf(Encode(SampleExperiment(1)), kExpConfigLayout);
  // Fixed arrays carry no Dimensions, so their length comes from the record type. One too short is
  // known only at its end, and the message gives the 7 found; one too long is refused at the first
  // element beyond, and the message says just "more than". The 1e39 is an ordinary double but lies
  // past the largest 32-bit float, about 3.4e38.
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
