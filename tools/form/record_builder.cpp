#include "tools/form/record_builder.hpp"

#include <bit>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "records/dynamic_array.hpp"
#include "records/plain_types.hpp"
#include "records/record_writer.hpp"
#include "tools/form/json_form.hpp"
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
  bool object;           // may be a JSON object
  bool array;            // may be a JSON array
  const char* expected;  // what must stand there; null when it depends on the place
};

// Indexed by Kind.
constexpr KindInfo kKinds[] = {
    /* kEnvelope */ {true, false, "an object"},
    /* kCodePage */ {false, false, nullptr},
    /* kRecord */ {true, false, nullptr},
    /* kInt16 */ {false, false, "a 16-bit integer, -32768 to 32767"},
    /* kInt32 */ {false, false, "a 32-bit integer, -2147483648 to 2147483647"},
    /* kFloat */ {true, false, nullptr},
    /* kDate */ {true, false, nullptr},
    /* kText */ {true, false, "a text: a string, or {\"Escaped\": a string}"},
    /* kFixedArray */ {false, true, nullptr},
    /* kDynamicArray */
    {true, false, "a dynamic array: {\"Dimensions\": [...], \"Elements\": [...]}"},
    /* kDimensionList */ {false, true, "an array of dimensions"},
    /* kDimension */
    {true, false, "a dimension: {\"Count\": a number, \"LowerBound\": a number}"},
    /* kCount */ {false, false, "an element count, 0 to 4294967295"},
    /* kLowerBound */ {false, false, "a lower bound, a 32-bit integer"},
    /* kElements */ {false, true, nullptr},
    /* kFloatBits */ {false, false, "a string, \"0x\" and 8 hex digits"},
    /* kDateBits */ {false, false, "a string, \"0x\" and 16 hex digits"},
    /* kDateText */ {false, false, "a string, the ISO 8601 text of Value"},
    /* kDateValue */ {false, false, "a number, the automation date"},
    /* kEscaped */ {false, false, "a string"},
};
static_assert(std::size(kKinds) == static_cast<std::size_t>(Kind::kEscaped) + 1);

constexpr const KindInfo& InfoOf(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

struct Slot {
  Kind kind;
  void* target = nullptr;
  const LayoutEntry* entry = nullptr;    // array kinds
  const RecordLayout* layout = nullptr;  // records
};

Kind KindOf(FieldType type) {
  switch (type) {
    case FieldType::kInt16: return Kind::kInt16;
    case FieldType::kInt32: return Kind::kInt32;
    case FieldType::kFloat32: return Kind::kFloat;
    case FieldType::kDate: return Kind::kDate;
  }
  return Kind::kInt32;
}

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
      return "a date: {\"Date\": its ISO 8601 text, \"Value\": a number} or " + bits +
             "\" and 16 hex digits}";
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

// One member of a record's JSON object: a fixed-width field or an item.
struct Member {
  const char* name;
  const PlainField* field;   // a fixed-width field, or
  const LayoutEntry* entry;  // an item
};

// The members of a layout in file order, taken from the table once.
const std::vector<Member>& MembersOf(const RecordLayout& layout) {
  static std::map<const RecordLayout*, std::vector<Member>> cache;
  auto [found, fresh] = cache.try_emplace(&layout);
  if (fresh) {
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) found->second.push_back({field.name, &field, {}});
      if (entry.kind != ItemKind::kNone) found->second.push_back({entry.name, nullptr, &entry});
    }
    if (found->second.size() > 64) throw std::logic_error("a record with more than 64 fields");
  }
  return found->second;
}

std::string MemberNames(const RecordLayout& layout) {
  std::string out;
  for (const Member& member : MembersOf(layout)) {
    if (!out.empty()) out += ", ";
    out += member.name;
  }
  return out;
}

bool IsObject(Kind kind) { return InfoOf(kind).object; }

// An open object or array.
struct Level {
  Slot slot;                // the value this level fills
  std::string key{};        // objects: the member being read
  Slot next{};              // objects: what that member must be
  std::uint64_t seen = 0;   // objects: one bit per member given
  bool value_read = false;  // objects: the member's value is complete
  std::size_t index = 0;    // arrays: the element being read
  std::uint64_t most = 0;   // elements: how many the dimensions allow
  // Dates, while their members come in.
  std::optional<double> value{};
  std::optional<std::string> calendar{};
};

class Builder final : public nlohmann::json_sax<Json> {
 public:
  Builder(const RecordLayout& layout, void* record) : layout_(layout), record_(record) {}

  const CodePage& Page() const { return *code_page_; }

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
        // Held in the escaped form until the code page is known.
        auto& held = *static_cast<Text*>(slot.target);
        for (char c : text) {
          held += c;
          if (c == '\\') held += c;
        }
        break;
      }
      case Kind::kEscaped: *static_cast<Text*>(slot.target) = std::move(text); break;
      case Kind::kFloatBits:
      case Kind::kDateBits: {
        const int digits = slot.kind == Kind::kFloatBits ? 8 : 16;
        const std::optional<std::uint64_t> bits = ParseBits(text, digits);
        if (!bits) Fail(slot, "the string " + Quote(text));
        if (digits == 8) {
          static_cast<Float32*>(slot.target)->bits = static_cast<std::uint32_t>(*bits);
        } else {
          static_cast<Date*>(slot.target)->bits = *bits;
        }
        break;
      }
      case Kind::kDateText: levels_.back().calendar = std::move(text); break;
      default: Fail(slot, "a string");
    }
    return Done();
  }

  bool binary(binary_t& /*value*/) override { return Scalar("binary data"); }

  bool start_object(std::size_t /*members*/) override {
    const Slot slot = Take();
    if (!InfoOf(slot.kind).object) Fail(slot, "an object");
    levels_.push_back({slot});
    return true;
  }

  bool key(std::string& name) override {
    Level& level = levels_.back();
    level.key = name;
    level.value_read = false;
    const auto [bit, next] = Lookup(level, name);
    if ((level.seen & bit) != 0) Fail(Path(), "given twice");
    level.seen |= bit;
    level.next = next;
    return true;
  }

  bool end_object() override {
    Level& level = levels_.back();
    level.key.clear();
    Finish(level);
    levels_.pop_back();
    return Done();
  }

  bool start_array(std::size_t /*elements*/) override {
    const Slot slot = Take();
    if (!InfoOf(slot.kind).array) Fail(slot, "an array");
    levels_.push_back({slot});
    if (slot.kind == Kind::kElements) {
      // With the dimensions given first, as show --json writes them, an
      // element past what they allow is refused before it takes any memory.
      // JSON members have no order, so elements given first are taken and
      // their number checked when the array ends, as are counts whose product
      // passes 2^64 (no elements that fit in memory meet them).
      const bool dims_known = (levels_[levels_.size() - 2].seen & 1) != 0;
      const std::vector<Dimension>& dims = *slot.entry->array->dims(slot.target);
      levels_.back().most = dims_known ? ElementCount(dims).value_or(kUnbounded) : kUnbounded;
    }
    return true;
  }

  bool end_array() override {
    const Level& level = levels_.back();
    if (level.slot.kind == Kind::kFixedArray && level.index != level.slot.entry->count) {
      Fail(ContainerPath(), "expected " + Expected(level.slot) + ", found " +
                                std::to_string(level.index) + " elements");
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
        !levels_.empty() && IsObject(levels_.back().slot.kind) && levels_.back().value_read;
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
      if (IsObject(level.slot.kind)) {
        if (!level.key.empty()) AppendKey(path, level.key);
      } else {
        AppendIndex(path, level.index);
      }
    }
    return path;
  }

  // What the next value must be, making room for it in an array.
  Slot Take() {
    if (levels_.empty()) return {Kind::kEnvelope};
    Level& level = levels_.back();
    if (IsObject(level.slot.kind)) return level.next;
    const LayoutEntry* entry = level.slot.entry;
    switch (level.slot.kind) {
      case Kind::kFixedArray:
        if (level.index >= entry->count) {
          Fail(ContainerPath(), "expected " + Expected(level.slot) + ", found more than " +
                                    std::to_string(entry->count) + " elements");
        }
        return ElementSlot(*entry, entry->array->element(level.slot.target, level.index));
      case Kind::kDimensionList: {
        auto& dims = *static_cast<std::vector<Dimension>*>(level.slot.target);
        if (dims.size() == kMostDimensions) {
          Fail(ContainerPath(), "more than " + std::to_string(kMostDimensions) +
                                    " dimensions; an array has at most " +
                                    std::to_string(kMostDimensions));
        }
        dims.emplace_back();
        return {Kind::kDimension, &dims.back()};
      }
      case Kind::kElements: {
        if (level.index >= level.most) {
          Fail(Path(), "the dimensions call for " + Wanted(*entry->array->dims(level.slot.target)) +
                           " but Elements holds more");
        }
        void* array = level.slot.target;
        entry->array->resize(array, level.index + 1);
        return ElementSlot(*entry, entry->array->element(array, level.index));
      }
      default: return {Kind::kEnvelope};
    }
  }

  static Slot ElementSlot(const LayoutEntry& entry, void* element) {
    if (HoldsRecords(entry.kind)) return {Kind::kRecord, element, &entry, entry.child};
    return {Kind::kText, element, &entry};
  }

  // A value is complete: an array moves on to its next element.
  bool Done() {
    if (levels_.empty()) return true;
    Level& level = levels_.back();
    if (IsObject(level.slot.kind)) {
      level.value_read = true;
    } else {
      ++level.index;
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
        *static_cast<std::int16_t*>(slot.target) = static_cast<std::int16_t>(value);
        break;
      case Kind::kInt32:
      case Kind::kLowerBound:
        in(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        if (slot.kind == Kind::kInt32) {
          *static_cast<std::int32_t*>(slot.target) = static_cast<std::int32_t>(value);
        } else {
          static_cast<Dimension*>(slot.target)->lower = static_cast<std::int32_t>(value);
        }
        break;
      case Kind::kCount:
        in(0, std::numeric_limits<std::uint32_t>::max());
        static_cast<Dimension*>(slot.target)->count = static_cast<std::uint32_t>(value);
        break;
      case Kind::kFloat:
        *static_cast<Float32*>(slot.target) =
            Float32::From(text == "-0" ? -0.0F : static_cast<float>(value));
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
      *static_cast<Float32*>(slot.target) = Float32::From(*value);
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

  // The bit of a member and what its value must be.
  std::pair<std::uint64_t, Slot> Lookup(const Level& level, const std::string& name) const {
    const auto fixed = [&](std::initializer_list<std::pair<std::string_view, Slot>> members,
                           const std::string& known) -> std::pair<std::uint64_t, Slot> {
      std::uint64_t bit = 1;
      for (const auto& [member, slot] : members) {
        if (name == member) return {bit, slot};
        bit <<= 1;
      }
      Fail(Path(), "no such member; expected " + known);
    };
    const Slot& self = level.slot;
    switch (level.slot.kind) {
      case Kind::kEnvelope:
        return fixed({{json_form::kCodePage, {Kind::kCodePage}},
                      {layout_.name, {Kind::kRecord, record_, nullptr, &layout_}}},
                     std::string(json_form::kCodePage) + " and " + layout_.name);
      case Kind::kRecord: {
        const std::vector<Member>& members = MembersOf(*self.layout);
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (name == members[i].name) return {std::uint64_t{1} << i, SlotOf(members[i], self)};
        }
        Fail(Path(), std::string("no such field in ") + self.layout->name + "; its fields are " +
                         MemberNames(*self.layout));
      }
      case Kind::kDynamicArray: {
        void* dims = self.entry->array->dims(self.target);
        return fixed(
            {{json_form::kDimensions, {Kind::kDimensionList, dims}},
             {json_form::kElements, {Kind::kElements, self.target, self.entry}}},
            std::string(json_form::kDimensions) + " and " + std::string(json_form::kElements));
      }
      case Kind::kDimension:
        return fixed(
            {{json_form::kCount, {Kind::kCount, self.target}},
             {json_form::kLowerBound, {Kind::kLowerBound, self.target}}},
            std::string(json_form::kCount) + " and " + std::string(json_form::kLowerBound));
      case Kind::kFloat:
        return fixed({{json_form::kBits, {Kind::kFloatBits, self.target}}},
                     std::string(json_form::kBits));
      case Kind::kDate:
        return fixed({{json_form::kBits, {Kind::kDateBits, self.target}},
                      {json_form::kDate, {Kind::kDateText}},
                      {json_form::kValue, {Kind::kDateValue}}},
                     std::string(json_form::kValue) + " (and " + std::string(json_form::kDate) +
                         "), or " + std::string(json_form::kBits));
      case Kind::kText:
        return fixed({{json_form::kEscaped, {Kind::kEscaped, self.target}}},
                     std::string(json_form::kEscaped));
      default: Fail(Path(), "not an object");
    }
  }

  static Slot SlotOf(const Member& member, const Slot& record) {
    if (member.field != nullptr) {
      return {KindOf(member.field->type), member.field->at(record.target)};
    }
    const LayoutEntry& entry = *member.entry;
    void* item = entry.at(record.target);
    switch (entry.kind) {
      case ItemKind::kText: return {Kind::kText, item, &entry};
      case ItemKind::kRecord: return {Kind::kRecord, item, &entry, entry.child};
      case ItemKind::kFixedTexts:
      case ItemKind::kFixedRecords: return {Kind::kFixedArray, item, &entry};
      default: return {Kind::kDynamicArray, item, &entry};
    }
  }

  // Checks, when an object closes, that it gave what it must.
  void Finish(Level& level) {
    const std::string path = ContainerPath();
    const auto missing = [&](const std::string& what) { Fail(path, "missing " + what); };
    switch (level.slot.kind) {
      case Kind::kEnvelope:
        if ((level.seen & 1) == 0) missing(std::string(json_form::kCodePage));
        if ((level.seen & 2) == 0) missing(std::string("the record, ") + layout_.name);
        break;
      case Kind::kRecord: {
        const std::vector<Member>& members = MembersOf(*level.slot.layout);
        std::string absent;
        for (std::size_t i = 0; i < members.size(); ++i) {
          if ((level.seen >> i & 1) == 0)
            absent += (absent.empty() ? "" : ", ") + std::string(members[i].name);
        }
        if (!absent.empty()) {
          missing(std::string("the field") + (absent.find(',') != std::string::npos ? "s " : " ") +
                  absent + " of " + level.slot.layout->name);
        }
        break;
      }
      case Kind::kDynamicArray: {
        if ((level.seen & 1) == 0) missing(std::string(json_form::kDimensions));
        if ((level.seen & 2) == 0) missing(std::string(json_form::kElements));
        CheckCounts(level.slot, path);
        break;
      }
      case Kind::kDimension:
        if ((level.seen & 1) == 0) missing(std::string(json_form::kCount));
        if ((level.seen & 2) == 0) missing(std::string(json_form::kLowerBound));
        break;
      case Kind::kFloat:
        if (level.seen == 0) missing(std::string(json_form::kBits));
        break;
      case Kind::kDate: FinishDate(level, path); break;
      case Kind::kText:
        if (level.seen == 0) missing(std::string(json_form::kEscaped));
        break;
      default: break;
    }
  }

  static void FinishDate(const Level& level, const std::string& path) {
    const bool bits = (level.seen & 1) != 0;
    if (bits && level.seen != 1) {
      Fail(path, "a date is given either by Bits or by Value (and Date), not both");
    }
    if (bits) return;
    if (!level.value) Fail(path, "missing Value");
    if (level.calendar) {
      const std::optional<std::string> text = CalendarText(*level.value);
      if (!text) {
        Fail(path, "Value " + ShortestText(*level.value) +
                       " has no calendar form; leave Date out or give Bits");
      }
      if (*text != *level.calendar) {
        Fail(path, "Date " + Quote(*level.calendar) + " is not the text of Value " +
                       ShortestText(*level.value) + ", which is " + Quote(*text) +
                       "; Value gives the date, Date only shows it");
      }
    }
    *static_cast<Date*>(level.slot.target) = Date::From(*level.value);
  }

  static void CheckCounts(const Slot& slot, const std::string& path) {
    const std::vector<Dimension>& dims = *slot.entry->array->dims(slot.target);
    const std::size_t held = slot.entry->array->size(slot.target);
    const std::optional<std::uint64_t> count = ElementCount(dims);
    if (count && *count == held) return;
    Fail(path,
         "the dimensions call for " + Wanted(dims) + " but Elements holds " + std::to_string(held));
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
  void* record_;
  const CodePage* code_page_ = nullptr;
  std::vector<Level> levels_;
};

// Turns each text, held in its escaped form, into the code page's bytes.
void EncodeTexts(const RecordLayout& layout, void* record, const CodePage& page,
                 std::string& path) {
  const auto encode = [&](void* at) {
    auto& text = *static_cast<Text*>(at);
    std::string bytes;
    try {
      page.EncodeEscaped(text, bytes);
    } catch (const TextError& error) {
      throw BuildError(path + ": " + error.what());
    }
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) {
      throw BuildError(path + ": the text is " + std::to_string(bytes.size()) +
                       " bytes long in code page " + std::to_string(page.Number()) +
                       "; a text holds at most 65535");
    }
    text = std::move(bytes);
  };
  for (const LayoutEntry& entry : layout.entries) {
    if (entry.kind == ItemKind::kNone) continue;
    const std::size_t base = path.size();
    AppendKey(path, entry.name);
    void* item = entry.at(record);
    if (entry.kind == ItemKind::kText) {
      encode(item);
    } else if (entry.kind == ItemKind::kRecord) {
      EncodeTexts(*entry.child, item, page, path);
    } else {
      if (IsDynamic(entry.kind)) AppendKey(path, json_form::kElements);
      const std::size_t at = path.size();
      for (std::size_t i = 0; i < entry.array->size(item); ++i) {
        AppendIndex(path, i);
        void* element = entry.array->element(item, i);
        if (HoldsRecords(entry.kind)) {
          EncodeTexts(*entry.child, element, page, path);
        } else {
          encode(element);
        }
        path.resize(at);
      }
    }
    path.resize(base);
  }
}

// Hands the parser its input a chunk at a time and refuses a token longer
// than any the form has, before the parser holds it: the parser keeps a whole
// string or number in memory, and nothing else bounds its length.
class BoundedTokens final : public std::streambuf {
 public:
  explicit BoundedTokens(std::streambuf& in) : in_(in), chunk_(kChunk) {}

  // A text is at most 65535 bytes, each at most 4 characters in its JSON
  // ("\\x81" in an escaped text) and each character \uXXXX at worst.
  static constexpr std::uint64_t kLongestString = 65535 * 4 * 6 + 64;
  // Numbers and the literals: far past the 17 digits a double needs, and
  // still a constant.
  static constexpr std::uint64_t kLongestBare = 4096;

 protected:
  int_type underflow() override {
    const std::streamsize got = in_.sgetn(chunk_.data(), static_cast<std::streamsize>(kChunk));
    if (got <= 0) return traits_type::eof();
    const auto size = static_cast<std::size_t>(got);
    Scan(std::span<const char>(chunk_.data(), size));
    setg(chunk_.data(), chunk_.data(), chunk_.data() + size);
    return traits_type::to_int_type(chunk_.front());
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  enum class State : std::uint8_t { kBetween, kBare, kString, kEscape };

  void Scan(std::span<const char> bytes) {
    for (const char c : bytes) {
      switch (state_) {
        case State::kBetween:
        case State::kBare:
          if (c == '"') {
            state_ = State::kString;
            length_ = 0;
            start_ = offset_;
          } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '}' ||
                     c == '[' || c == ']' || c == ',' || c == ':') {
            state_ = State::kBetween;
          } else {
            if (state_ == State::kBetween) {
              length_ = 0;
              start_ = offset_;
            }
            ++length_;
            state_ = State::kBare;
            if (length_ > kLongestBare) Refuse("a number or a word");
          }
          break;
        case State::kString:
        case State::kEscape:
          if (state_ == State::kString && c == '"') {
            state_ = State::kBetween;
            break;
          }
          state_ = state_ == State::kString && c == '\\' ? State::kEscape : State::kString;
          if (++length_ > kLongestString) Refuse("a string");
          break;
      }
      ++offset_;
    }
  }

  [[noreturn]] void Refuse(const char* what) const {
    throw BuildError("at byte " + std::to_string(start_) + ": " + what +
                     " longer than any the form has (more than " +
                     std::to_string(state_ == State::kBare ? kLongestBare : kLongestString) +
                     " characters)");
  }

  std::streambuf& in_;
  std::vector<char> chunk_;
  State state_ = State::kBetween;
  std::uint64_t length_ = 0;  // of the token being read
  std::uint64_t start_ = 0;   // where it began
  std::uint64_t offset_ = 0;  // of the byte being scanned
};

}  // namespace

void BuildRecord(std::istream& in, const RecordLayout& layout, void* record) {
  Builder builder(layout, record);
  BoundedTokens bounded(*in.rdbuf());
  std::istream tokens(&bounded);
  Json::sax_parse(tokens, &builder);
  std::string path = "$";
  AppendKey(path, layout.name);
  EncodeTexts(layout, record, builder.Page(), path);
}

}  // namespace vemra::tool
