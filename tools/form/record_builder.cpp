#include "tools/form/record_builder.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "records/dynamic_array.hpp"
#include "records/record_writer.hpp"
#include "tools/form/bounded_tokens.hpp"
#include "tools/form/json_form.hpp"
#include "tools/form/record_out.hpp"
#include "tools/text/automation_date.hpp"
#include "tools/text/code_page.hpp"
#include "tools/text/number_text.hpp"

namespace vemra::tool {
namespace {

using Json = nlohmann::json;

// What the value at the current place must be, and so which JSON values
// may stand there: a scalar, an object (then read member by member), an
// array (then read element by element), or a scalar or an object.
enum class Kind : std::uint8_t {
  kEnvelope,
  kCodePage,
  kRecord,  // the top record, a nested record or an array's record element
  kInt16,
  kInt32,
  kFloat,
  kDate,
  kText,
  kFixedArray,
  kDynamicArray,
  kDimensionList,
  kDimension,
  kCount,
  kLowerBound,
  kElements,
  kFloatBits,
  kDateBits,
  kDateText,
  kDateValue,
  kEscaped,
};

struct KindInfo {
  Kind kind;
  bool object;           // may be a JSON object
  bool array;            // may be a JSON array
  const char* expected;  // what must stand there; null when it depends on the place
};

// Indexed by Kind: each row names its kind, and the build checks that it
// stands at that kind's place.
constexpr KindInfo kKinds[] = {
    {Kind::kEnvelope, true, false, "an object"},
    {Kind::kCodePage, false, false, nullptr},
    {Kind::kRecord, true, false, nullptr},
    {Kind::kInt16, false, false, "a 16-bit integer, -32768 to 32767"},
    {Kind::kInt32, false, false, "a 32-bit integer, -2147483648 to 2147483647"},
    {Kind::kFloat, true, false, nullptr},
    {Kind::kDate, true, false, nullptr},
    {Kind::kText, true, false, "a text: a string, or {\"Escaped\": a string}"},
    {Kind::kFixedArray, false, true, nullptr},
    {Kind::kDynamicArray, true, false,
     "a dynamic array: {\"Dimensions\": [...], \"Elements\": [...]}"},
    {Kind::kDimensionList, false, true, "an array of dimensions"},
    {Kind::kDimension, true, false, "a dimension: {\"Count\": a number, \"LowerBound\": a number}"},
    {Kind::kCount, false, false, "an element count, 0 to 4294967295"},
    {Kind::kLowerBound, false, false, "a lower bound, a 32-bit integer"},
    {Kind::kElements, false, true, nullptr},
    {Kind::kFloatBits, false, false, "a string, \"0x\" and 8 hex digits"},
    {Kind::kDateBits, false, false, "a string, \"0x\" and 16 hex digits"},
    {Kind::kDateText, false, false,
     "a string, an ISO 8601 date (2025-12-22) or date and time (2025-12-22T09:00:00)"},
    {Kind::kDateValue, false, false, "a number, the automation date"},
    {Kind::kEscaped, false, false, "a string"},
};
static_assert(std::size(kKinds) == static_cast<std::size_t>(Kind::kEscaped) + 1);
static_assert([] {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  }
  return true;
}());

constexpr const KindInfo& InfoOf(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Objects whose members are bytes of the record, which go out in the order
// of the member table; the other objects make one value of their members.
constexpr bool StreamsMembers(Kind kind) {
  return kind == Kind::kEnvelope || kind == Kind::kRecord || kind == Kind::kDynamicArray;
}

// One member of an object's table: its name and what its value must be.
struct Member {
  std::string_view name;
  Kind kind;
  const PlainField* field = nullptr;   // a record's fixed-width field, or
  const LayoutEntry* entry = nullptr;  // a record's item
};

using MemberTable = std::span<const Member>;

constexpr Member kDynamicArrayMembers[] = {{json_form::kDimensions, Kind::kDimensionList},
                                           {json_form::kElements, Kind::kElements}};
constexpr Member kDimensionMembers[] = {{json_form::kCount, Kind::kCount},
                                        {json_form::kLowerBound, Kind::kLowerBound}};
constexpr Member kFloatMembers[] = {{json_form::kBits, Kind::kFloatBits}};
constexpr Member kDateMembers[] = {{json_form::kBits, Kind::kDateBits},
                                   {json_form::kDate, Kind::kDateText},
                                   {json_form::kValue, Kind::kDateValue}};
constexpr Member kTextMembers[] = {{json_form::kEscaped, Kind::kEscaped}};

Kind KindOf(FieldType type) {
  switch (type) {
    case FieldType::kInt16: return Kind::kInt16;
    case FieldType::kInt32: return Kind::kInt32;
    case FieldType::kFloat32: return Kind::kFloat;
    case FieldType::kDate: return Kind::kDate;
  }
  return Kind::kInt32;
}

Kind KindOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::kText: return Kind::kText;
    case ItemKind::kRecord: return Kind::kRecord;
    case ItemKind::kFixedTexts:
    case ItemKind::kFixedRecords: return Kind::kFixedArray;
    default: return Kind::kDynamicArray;
  }
}

// The members of each record type's object, in file order, made from its
// layout once a build.
class RecordMembers {
 public:
  MemberTable Of(const RecordLayout& layout) {
    auto [found, fresh] = tables_.try_emplace(&layout);
    if (fresh) {
      for (const LayoutEntry& entry : layout.entries) {
        for (const PlainField& field : entry.plain) {
          found->second.push_back({field.name, KindOf(field.type), &field, nullptr});
        }
        if (entry.kind != ItemKind::kNone) {
          found->second.push_back({entry.name, KindOf(entry.kind), nullptr, &entry});
        }
      }
    }
    return found->second;
  }

 private:
  std::map<const RecordLayout*, std::vector<Member>> tables_;
};

// What the value at the current place must be, and where its bytes go.
struct Slot {
  Kind kind;
  Out* out = nullptr;
  const LayoutEntry* entry = nullptr;    // array kinds
  const RecordLayout* layout = nullptr;  // records
};

std::string SupportedCodePages() {
  std::string out;
  for (const CodePage& page : CodePage::All()) {
    if (!out.empty()) out += ", ";
    out += std::to_string(page.Number());
  }
  return out;
}

std::string Expected(const Slot& slot) {
  if (const char* fixed = InfoOf(slot.kind).expected; fixed != nullptr) return fixed;
  const std::string bits = std::string("{\"") + std::string(json_form::kBits) + "\": \"0x";
  switch (slot.kind) {
    case Kind::kCodePage: return "a code page, one of " + SupportedCodePages();
    case Kind::kRecord: return std::string("an object, a ") + slot.layout->name + " record";
    case Kind::kFloat: return "a float: a number, or " + bits + "\" and 8 hex digits}";
    case Kind::kDate:
      return "a date: its ISO 8601 text, {\"Value\": a number, \"Date\": its text} (either "
             "alone, or both when they agree) or " +
             bits + "\" and 16 hex digits}";
    case Kind::kFixedArray:
      return "an array of " + std::to_string(slot.entry->count) +
             (slot.entry->kind == ItemKind::kFixedTexts
                  ? std::string(" texts")
                  : std::string(" ") + slot.entry->child->name + " records");
    case Kind::kElements:
      return slot.entry->kind == ItemKind::kDynamicTexts
                 ? std::string("an array of texts")
                 : std::string("an array of ") + slot.entry->child->name + " records";
    default: return "a value";
  }
}

bool IsIdentifier(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

void AppendKey(std::string& path, std::string_view key) {
  if (IsIdentifier(key)) {
    path += '.';
    path += key;
  } else {
    path += "[" + Json(std::string(key)).dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
  }
}

void AppendIndex(std::string& path, std::size_t index) {
  path += "[" + std::to_string(index) + "]";
}

template <class T>
void PutLittleEndian(Out& out, T value) {
  std::array<std::byte, sizeof(T)> bytes{};
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = std::byte(static_cast<unsigned char>(bits & 0xFF));
    bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
  }
  out.Bytes(bytes);
}

// An open object or array.
struct Level {
  Slot slot;  // the value this level makes, and where its bytes go
  // Objects.
  MemberTable members{};
  std::vector<bool> given{};  // by position in `members`
  std::size_t member = 0;     // the member being read, by position
  std::string key{};          // its name, as given
  Out* member_out = nullptr;  // where its bytes go
  bool value_read = false;    // its value is complete
  std::size_t next = 0;       // streamed objects: the member whose bytes go out next
  std::vector<std::unique_ptr<Segment>> early{};  // by position: members given before their turn
  // Arrays.
  std::size_t index = 0;   // the element being read
  std::uint64_t most = 0;  // elements: how many the dimensions allow
  // Dynamic arrays, while their members come in.
  std::vector<Dimension> dims{};
  bool dims_known = false;
  std::uint64_t elements = 0;
  // Dimensions, floats, dates and texts, while their members come in.
  Dimension dimension{};
  std::optional<std::uint64_t> bits{};
  std::optional<double> value{};
  std::optional<std::string> calendar{};
  std::optional<std::string> escaped{};
};

class Builder final : public nlohmann::json_sax<Json> {
 public:
  Builder(const RecordLayout& layout, OutputBuffer& sink)
      : layout_(layout),
        envelope_{{{json_form::kCodePage, Kind::kCodePage}, {layout.name, Kind::kRecord}}},
        record_out_(sink) {}

  // After the whole document: the record's last bytes out.
  void Finish() { record_out_.Flush(); }

  bool null() override { return Scalar("null"); }
  bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
  // Only "-0" gives a signed 0 (a plain 0 comes as unsigned), which a float
  // or a date keeps as negative zero.
  bool number_integer(std::int64_t value) override {
    return Integer(value, value == 0 ? "-0" : std::to_string(value));
  }
  bool number_unsigned(std::uint64_t value) override {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Float(static_cast<double>(value), std::to_string(value));
    }
    return Integer(static_cast<std::int64_t>(value), std::to_string(value));
  }
  bool number_float(double value, const std::string& text) override { return Float(value, text); }

  bool string(std::string& text) override {
    const Slot slot = Take();
    switch (slot.kind) {
      case Kind::kText: {
        std::string escaped;
        escaped.reserve(text.size());
        for (char c : text) {
          escaped += c;
          if (c == '\\') escaped += c;
        }
        PutText(
            *slot.out, [this] { return Path(); }, escaped);
        break;
      }
      case Kind::kEscaped: levels_.back().escaped = std::move(text); break;
      case Kind::kFloatBits:
      case Kind::kDateBits: {
        const std::optional<std::uint64_t> bits =
            ParseBits(text, slot.kind == Kind::kFloatBits ? 8 : 16);
        if (!bits) Fail(slot, "the string " + Quote(text));
        levels_.back().bits = bits;
        break;
      }
      case Kind::kDateText:
        if (!CalendarValue(text)) Fail(slot, "the string " + Quote(text));
        levels_.back().calendar = std::move(text);
        break;
      case Kind::kDate: {
        const std::optional<double> value = CalendarValue(text);
        if (!value) Fail(slot, "the string " + Quote(text));
        PutLittleEndian(*slot.out, std::bit_cast<std::uint64_t>(*value));
        break;
      }
      default: Fail(slot, "a string");
    }
    return Done();
  }

  bool binary(binary_t& /*value*/) override { return Scalar("binary data"); }

  bool start_object(std::size_t /*members*/) override {
    const Slot slot = Take();
    if (!InfoOf(slot.kind).object) Fail(slot, "an object");
    Level level{slot};
    level.members = TableOf(slot);
    level.given.assign(level.members.size(), false);
    if (StreamsMembers(slot.kind)) level.early.resize(level.members.size());
    levels_.push_back(std::move(level));
    return true;
  }

  bool key(std::string& name) override {
    Level& level = levels_.back();
    level.key = name;
    level.value_read = false;
    std::size_t member = 0;
    while (member < level.members.size() && level.members[member].name != name) ++member;
    if (member == level.members.size()) Fail(Path(), NoSuchMember(level));
    if (level.given[member]) Fail(Path(), "given twice");
    level.given[member] = true;
    level.member = member;
    level.member_out = level.slot.out;
    if (StreamsMembers(level.slot.kind) && member != level.next) {
      // Given before its turn: held until the members before it are done.
      level.early[member] = std::make_unique<Segment>();
      level.member_out = level.early[member].get();
    }
    return true;
  }

  bool end_object() override {
    Level& level = levels_.back();
    level.key.clear();
    FinishObject(level);
    levels_.pop_back();
    return Done();
  }

  bool start_array(std::size_t /*elements*/) override {
    const Slot slot = Take();
    if (!InfoOf(slot.kind).array) Fail(slot, "an array");
    Level level{slot};
    if (slot.kind == Kind::kElements) {
      // With the dimensions given first, as show --json writes them, an
      // element past what they allow is refused before it takes any memory.
      // JSON members have no order, so elements given first are taken and
      // their number checked when the array ends, as are counts whose product
      // passes 2^64 (no elements that fit anywhere meet them).
      const Level& array = levels_.back();
      level.most = array.dims_known ? ElementCount(array.dims).value_or(kUnbounded) : kUnbounded;
    }
    levels_.push_back(std::move(level));
    return true;
  }

  bool end_array() override {
    Level& level = levels_.back();
    switch (level.slot.kind) {
      case Kind::kFixedArray:
        if (level.index != level.slot.entry->count) {
          Fail(ContainerPath(), "expected " + Expected(level.slot) + ", found " +
                                    std::to_string(level.index) + " elements");
        }
        break;
      case Kind::kDimensionList: {
        // The array header: the number of dimensions, then each one's count
        // and lower bound.
        Level& array = levels_[levels_.size() - 2];
        PutLittleEndian(*level.slot.out, static_cast<std::uint16_t>(array.dims.size()));
        for (const Dimension& dim : array.dims) {
          PutLittleEndian(*level.slot.out, dim.count);
          PutLittleEndian(*level.slot.out, dim.lower);
        }
        array.dims_known = true;
        break;
      }
      case Kind::kElements: levels_[levels_.size() - 2].elements = level.index; break;
      default: break;
    }
    levels_.pop_back();
    return Done();
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) override {
    std::string what = error.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    if (const std::size_t start = what.find("] "); start != std::string::npos) {
      what.erase(0, start + 2);
    }
    const bool after =
        !levels_.empty() && InfoOf(levels_.back().slot.kind).object && levels_.back().value_read;
    throw BuildError("not JSON at byte " + std::to_string(position) + " (" +
                     (after ? "after " : "in ") + Path() + "): " + what);
  }

 private:
  [[noreturn]] static void Fail(const std::string& path, const std::string& what) {
    throw BuildError(path + ": " + what);
  }
  [[noreturn]] void Fail(const Slot& slot, const std::string& found) const {
    Fail(Path(), "expected " + Expected(slot) + ", found " + found);
  }

  static std::string Quote(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  // The JSON path of the value being read.
  std::string Path() const { return PathThrough(levels_.size()); }
  // The JSON path of the innermost open object or array itself.
  std::string ContainerPath() const { return PathThrough(levels_.size() - 1); }

  std::string PathThrough(std::size_t depth) const {
    std::string path = "$";
    for (std::size_t i = 0; i < depth; ++i) {
      const Level& level = levels_[i];
      if (InfoOf(level.slot.kind).object) {
        if (!level.key.empty()) AppendKey(path, level.key);
      } else {
        AppendIndex(path, level.index);
      }
    }
    return path;
  }

  MemberTable TableOf(const Slot& slot) {
    switch (slot.kind) {
      case Kind::kEnvelope: return envelope_;
      case Kind::kRecord: return records_.Of(*slot.layout);
      case Kind::kDynamicArray: return kDynamicArrayMembers;
      case Kind::kDimension: return kDimensionMembers;
      case Kind::kFloat: return kFloatMembers;
      case Kind::kDate: return kDateMembers;
      case Kind::kText: return kTextMembers;
      default: return {};
    }
  }

  // "no such field in MdtaHeader; its fields are Name, ..." or "no such
  // member; expected Count and LowerBound".
  static std::string NoSuchMember(const Level& level) {
    std::string names;
    for (std::size_t i = 0; i < level.members.size(); ++i) {
      if (i != 0)
        names += i + 1 == level.members.size() && level.slot.kind != Kind::kRecord ? " and " : ", ";
      names += level.members[i].name;
    }
    if (level.slot.kind == Kind::kRecord) {
      return std::string("no such field in ") + level.slot.layout->name + "; its fields are " +
             names;
    }
    if (level.slot.kind == Kind::kDate) {
      return "no such member; expected " + std::string(json_form::kValue) + " or " +
             std::string(json_form::kDate) + " (or both), or " + std::string(json_form::kBits);
    }
    return "no such member; expected " + names;
  }

  static bool Given(const Level& level, std::string_view name) {
    for (std::size_t i = 0; i < level.members.size(); ++i) {
      if (level.members[i].name == name) return level.given[i];
    }
    return false;
  }

  // What the next value must be and where its bytes go, making room for it
  // in an array.
  Slot Take() {
    if (levels_.empty()) return {Kind::kEnvelope, &record_out_};
    Level& level = levels_.back();
    if (InfoOf(level.slot.kind).object) {
      const Member& member = level.members[level.member];
      switch (member.kind) {
        case Kind::kRecord: {
          const RecordLayout* layout = member.entry != nullptr ? member.entry->child : &layout_;
          return {Kind::kRecord, level.member_out, member.entry, layout};
        }
        case Kind::kElements: return {member.kind, level.member_out, level.slot.entry};
        default: return {member.kind, level.member_out, member.entry};
      }
    }
    const LayoutEntry* entry = level.slot.entry;
    switch (level.slot.kind) {
      case Kind::kFixedArray:
        if (level.index >= entry->count) {
          Fail(ContainerPath(), "expected " + Expected(level.slot) + ", found more than " +
                                    std::to_string(entry->count) + " elements");
        }
        return ElementSlot(*entry, level.slot.out);
      case Kind::kDimensionList: {
        std::vector<Dimension>& dims = levels_[levels_.size() - 2].dims;
        if (dims.size() == kMostDimensions) {
          Fail(ContainerPath(), "more than " + std::to_string(kMostDimensions) +
                                    " dimensions; an array has at most " +
                                    std::to_string(kMostDimensions));
        }
        return {Kind::kDimension, level.slot.out};
      }
      case Kind::kElements:
        if (level.index >= level.most) {
          Fail(Path(), "the dimensions call for " + Wanted(levels_[levels_.size() - 2].dims) +
                           " but Elements holds more");
        }
        return ElementSlot(*entry, level.slot.out);
      default: return {Kind::kEnvelope};
    }
  }

  static Slot ElementSlot(const LayoutEntry& entry, Out* out) {
    if (HoldsRecords(entry.kind)) return {Kind::kRecord, out, &entry, entry.child};
    return {Kind::kText, out, &entry};
  }

  // A value is complete: an array moves on to its next element; an object
  // whose member's turn it was lets out the members given early that
  // follow it.
  bool Done() {
    if (levels_.empty()) return true;
    Level& level = levels_.back();
    if (!InfoOf(level.slot.kind).object) {
      ++level.index;
      return true;
    }
    level.value_read = true;
    if (StreamsMembers(level.slot.kind) && level.member == level.next) {
      ++level.next;
      while (level.next < level.members.size() && level.early[level.next] != nullptr) {
        Drain(*level.early[level.next], *level.slot.out);
        level.early[level.next].reset();
        ++level.next;
      }
    }
    return true;
  }

  bool Scalar(const char* found) { Fail(Take(), found); }

  bool Integer(std::int64_t value, const std::string& text) {
    const Slot slot = Take();
    const auto in = [&](std::int64_t least, std::int64_t most) {
      if (value < least || value > most) Fail(slot, "the number " + text);
    };
    switch (slot.kind) {
      case Kind::kCodePage:
        if (value < 0 || value > std::numeric_limits<std::uint32_t>::max() ||
            (code_page_ = CodePage::Find(static_cast<std::uint32_t>(value))) == nullptr) {
          Fail(slot, "the number " + text);
        }
        break;
      case Kind::kInt16:
        in(std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
        PutLittleEndian(*slot.out, static_cast<std::int16_t>(value));
        break;
      case Kind::kInt32:
        in(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        PutLittleEndian(*slot.out, static_cast<std::int32_t>(value));
        break;
      case Kind::kLowerBound:
        in(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        levels_.back().dimension.lower = static_cast<std::int32_t>(value);
        break;
      case Kind::kCount:
        in(0, std::numeric_limits<std::uint32_t>::max());
        levels_.back().dimension.count = static_cast<std::uint32_t>(value);
        break;
      case Kind::kFloat:
        PutLittleEndian(*slot.out, std::bit_cast<std::uint32_t>(
                                       text == "-0" ? -0.0F : static_cast<float>(value)));
        break;
      case Kind::kDateValue:
        levels_.back().value = text == "-0" ? -0.0 : static_cast<double>(value);
        break;
      default: Fail(slot, "the number " + text);
    }
    return Done();
  }

  bool Float(double /*rounded*/, const std::string& text) {
    const Slot slot = Take();
    if (slot.kind == Kind::kFloat) {
      const std::optional<float> value = ParseFloat(text);
      if (!value) {
        Fail(Path(), "the number " + text +
                         " lies beyond the range of a 32-bit float; an infinity or a NaN is "
                         "given as {\"Bits\": \"0x...\"}");
      }
      PutLittleEndian(*slot.out, std::bit_cast<std::uint32_t>(*value));
    } else if (slot.kind == Kind::kDateValue) {
      const std::optional<double> value = ParseDouble(text);
      if (!value) {
        Fail(Path(), "the number " + text +
                         " lies beyond the range of a double; an infinity or a NaN is given "
                         "as {\"Bits\": \"0x...\"}");
      }
      levels_.back().value = *value;
    } else {
      Fail(slot, "the number " + text);
    }
    return Done();
  }

  // A text, encoded now when the code page is known; `path()` names it.
  template <class PathOf>
  void PutText(Out& out, const PathOf& path, std::string_view escaped) const {
    if (code_page_ == nullptr) {
      out.PendingText(path(), escaped);
      return;
    }
    std::string bytes;
    try {
      code_page_->EncodeEscaped(escaped, bytes);
    } catch (const TextError& error) {
      throw BuildError(path() + ": " + error.what());
    }
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) {
      throw BuildError(path() + ": the text is " + std::to_string(bytes.size()) +
                       " bytes long in code page " + std::to_string(code_page_->Number()) +
                       "; a text holds at most 65535");
    }
    PutLittleEndian(out, static_cast<std::uint16_t>(bytes.size()));
    out.Bytes(std::as_bytes(std::span(bytes)));
  }

  // Hands what a segment holds on to `out`, encoding its texts where the
  // code page is known by now.
  void Drain(Segment& segment, Out& out) const {
    HeldOutput& held = segment.Held();
    // Read a window at a time: a segment may hold many small pieces.
    std::vector<std::byte> window(64 * 1024);
    std::uint64_t window_at = 0;
    std::size_t window_size = 0;
    std::uint64_t offset = 0;
    std::string last_path;  // of the last text read
    const auto read = [&](std::span<std::byte> into) {
      while (!into.empty()) {
        if (offset < window_at || offset >= window_at + window_size) {
          window_at = offset;
          window_size = held.ReadAt(offset, window);
          if (window_size == 0) {
            throw FileError("the temporary file that holds part of the record ended early");
          }
        }
        const auto from = static_cast<std::size_t>(offset - window_at);
        const std::size_t size = std::min(into.size(), window_size - from);
        std::memcpy(into.data(), window.data() + from, size);
        into = into.subspan(size);
        offset += size;
      }
    };
    const auto length = [&] {
      std::array<std::byte, 4> bytes{};
      read(bytes);
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < 4; ++i)
        value |= std::to_integer<std::uint32_t>(bytes[i]) << (8 * i);
      return value;
    };
    const auto text = [&] {
      std::string value(length(), '\0');
      read(std::as_writable_bytes(std::span(value)));
      return value;
    };
    while (offset < held.Size()) {
      std::byte tag{};
      read(std::span(&tag, 1));
      if (tag == std::byte{Segment::kTextTag}) {
        const std::uint32_t kept = length();
        last_path.resize(std::min<std::size_t>(kept, last_path.size()));
        last_path += text();
        PutText(
            out, [&] { return last_path; }, text());
        continue;
      }
      std::array<std::byte, 4096> chunk{};
      for (std::uint64_t left = length(); left != 0;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        read(std::span(chunk).first(size));
        out.Bytes(std::span(chunk).first(size));
        left -= size;
      }
    }
  }

  // Checks, when an object closes, that it gave what it must, and puts out
  // the value of an object that makes one.
  void FinishObject(Level& level) {
    const std::string path = ContainerPath();
    const auto missing = [&](const std::string& what) { Fail(path, "missing " + what); };
    const auto require = [&](std::string_view name) {
      if (!Given(level, name)) missing(std::string(name));
    };
    switch (level.slot.kind) {
      case Kind::kEnvelope:
        require(json_form::kCodePage);
        if (!Given(level, layout_.name)) missing(std::string("the record, ") + layout_.name);
        break;
      case Kind::kRecord: {
        std::string absent;
        std::size_t count = 0;
        for (std::size_t i = 0; i < level.members.size(); ++i) {
          if (level.given[i]) continue;
          absent += (count++ == 0 ? "" : ", ") + std::string(level.members[i].name);
        }
        if (count != 0) {
          missing(std::string(count > 1 ? "the fields " : "the field ") + absent + " of " +
                  level.slot.layout->name);
        }
        break;
      }
      case Kind::kDynamicArray:
        require(json_form::kDimensions);
        require(json_form::kElements);
        CheckCounts(level, path);
        break;
      case Kind::kDimension: {
        require(json_form::kCount);
        require(json_form::kLowerBound);
        levels_[levels_.size() - 3].dims.push_back(level.dimension);
        break;
      }
      case Kind::kFloat:
        require(json_form::kBits);
        PutLittleEndian(*level.slot.out, static_cast<std::uint32_t>(*level.bits));
        break;
      case Kind::kDate: FinishDate(level, path); break;
      case Kind::kText:
        require(json_form::kEscaped);
        PutText(
            *level.slot.out, [&] { return path; }, *level.escaped);
        break;
      default: break;
    }
  }

  // A date by its bits, by its value, by its calendar text, or by both of
  // the last two when they agree.
  static void FinishDate(const Level& level, const std::string& path) {
    if (level.bits && (level.value || level.calendar)) {
      Fail(path, "a date is given either by Bits or by Value (and Date), not both");
    }
    if (level.bits) {
      PutLittleEndian(*level.slot.out, *level.bits);
      return;
    }
    if (!level.value && !level.calendar) Fail(path, "missing Value (or Date)");
    double value = level.value ? *level.value : *CalendarValue(*level.calendar);
    if (level.value && level.calendar) {
      const std::optional<std::string> text = CalendarText(*level.value);
      if (!text) {
        Fail(path, "Value " + ShortestText(*level.value) +
                       " has no calendar form; leave Date out or give Bits");
      }
      if (*text != *level.calendar && CalendarValue(*level.calendar) != *level.value) {
        Fail(path, "Date " + Quote(*level.calendar) + " is not the text of Value " +
                       ShortestText(*level.value) + ", which is " + Quote(*text) +
                       "; Value gives the date, Date only shows it");
      }
      value = *level.value;
    }
    PutLittleEndian(*level.slot.out, std::bit_cast<std::uint64_t>(value));
  }

  static void CheckCounts(const Level& level, const std::string& path) {
    const std::optional<std::uint64_t> count = ElementCount(level.dims);
    if (count && *count == level.elements) return;
    Fail(path, "the dimensions call for " + Wanted(level.dims) + " but Elements holds " +
                   std::to_string(level.elements));
  }

  // "3 elements", "6 elements (2 x 3)", "no elements (not dimensioned)".
  static std::string Wanted(const std::vector<Dimension>& dims) {
    if (dims.empty()) return "no elements (not dimensioned)";
    std::string counts;
    for (const Dimension& dim : dims) {
      counts += (counts.empty() ? "" : " x ") + std::to_string(dim.count);
    }
    const std::optional<std::uint64_t> count = ElementCount(dims);
    if (!count) return "more than 2^64 elements (" + counts + ")";
    return std::to_string(*count) + " elements" + (dims.size() > 1 ? " (" + counts + ")" : "");
  }

  static constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::size_t kMostDimensions = std::numeric_limits<std::uint16_t>::max();

  const RecordLayout& layout_;
  const std::array<Member, 2> envelope_;
  RecordMembers records_;
  RecordOut record_out_;
  const CodePage* code_page_ = nullptr;
  std::vector<Level> levels_;
};

}  // namespace

void BuildRecord(std::istream& in, const RecordLayout& layout, OutputBuffer& out) {
  Builder builder(layout, out);
  BoundedTokens bounded(*in.rdbuf());
  std::istream tokens(&bounded);
  Json::sax_parse(tokens, &builder);
  builder.Finish();
}

}  // namespace vemra::tool
