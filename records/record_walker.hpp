#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "records/byte_stream.hpp"
#include "records/dynamic_array.hpp"
#include "records/field_path.hpp"
#include "records/record_error.hpp"
#include "records/record_layout.hpp"

// The one walk over a record's bytes. It follows the layout table, checks
// every length and count against what the input still holds, keeps the field
// path and the byte offset, and tells a visitor what it finds. Decoding into
// typed records, the translation's scan and the readable views are visitors;
// the bounds checks and the failure texts exist once, here.
namespace vemra {

// What a visitor may hear; it hides the calls it cares about. The walk asks
// for the bytes of plain fields and texts only when the visitor wants them.
struct WalkVisitor {
  static constexpr bool kWantsPlain = true;
  static constexpr bool kWantsTexts = true;
  // False when the visitor hears nothing of array elements and their items:
  // the walk then keeps its position in registers over their bytes.
  static constexpr bool kWantsElements = true;

  // A fixed-width field: its WidthOf(field.type) bytes.
  void Plain(const PlainField& /*field*/, const std::byte* /*bytes*/, std::uint64_t /*offset*/) {}
  // A text, of an entry or an array element: its bytes after the length.
  void Text(std::span<const std::byte> /*bytes*/, std::uint64_t /*offset*/) {}
  // The item of an entry (text, record or array) starts at `offset`.
  void EnterItem(const LayoutEntry& /*entry*/, std::uint64_t /*offset*/) {}
  void LeaveItem(const LayoutEntry& /*entry*/) {}
  // A dynamic array's header at `offset`: its dimensions (none when not
  // dimensioned) and the number of elements that follow.
  void Dimensions(const LayoutEntry& /*entry*/, std::span<const Dimension> /*dims*/,
                  std::uint64_t /*elements*/, std::uint64_t /*offset*/, const FieldPath& /*path*/) {
  }
  // Element `element` (storage order) of the current array item.
  void EnterElement(std::uint64_t /*element*/) {}
  void LeaveElement() {}
};

template <class Visitor>
class RecordWalker {
 public:
  RecordWalker(ByteSource& source, Visitor& visitor)
      : source_(source), visitor_(visitor), rest_(source.Remaining()) {}

  // Walks one record of `layout` from the source's first byte and returns its
  // size. Throws RecordError, naming the field and the byte offset, when the
  // input ends inside the record or an array header asks for more elements
  // than the rest of the input could hold.
  std::uint64_t Walk(const RecordLayout& layout) {
    Fields(layout);
    return Offset();
  }

 private:
  void Fields(const RecordLayout& layout) {
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) {
        PathScope scope(path_, field.name);
        Plain(field);
      }
      if (entry.kind == ItemKind::kNone) continue;
      PathScope scope(path_, entry.name);
      visitor_.EnterItem(entry, Offset());
      switch (entry.kind) {
        case ItemKind::kNone: break;
        case ItemKind::kText: Text(); break;
        case ItemKind::kRecord: Fields(*entry.child); break;
        case ItemKind::kFixedTexts:
        case ItemKind::kFixedRecords: Elements(entry, entry.count, 1, 0); break;
        case ItemKind::kDynamicTexts:
        case ItemKind::kDynamicRecords: DynamicArray(entry); break;
      }
      visitor_.LeaveItem(entry);
    }
  }

  // The hot paths are inlined into the loops over elements; what crosses a
  // chunk or fails goes to the out-of-line rest.
  [[gnu::always_inline]] void Plain(const PlainField& field) { Plain(field, WidthOf(field.type)); }

  [[gnu::always_inline]] void Plain(const PlainField& field, std::size_t width) {
    if constexpr (Visitor::kWantsPlain) {
      if (InChunk() >= width) {
        visitor_.Plain(field, cur_, Offset());
        cur_ += width;
      } else {
        PlainAcrossChunks(field, width);
      }
    } else if (InChunk() >= width) {
      cur_ += width;
    } else {
      Skip(width);
    }
  }

  [[gnu::noinline]] void PlainAcrossChunks(const PlainField& field, std::size_t width) {
    const std::uint64_t offset = Offset();
    std::byte bytes[8];
    Take(bytes, width);
    visitor_.Plain(field, bytes, offset);
  }

  [[gnu::always_inline]] void Text() {
    // The common case: length and bytes in the current chunk.
    if (InChunk() >= sizeof(std::uint16_t)) {
      std::uint16_t length;
      std::memcpy(&length, cur_, sizeof length);
      if (InChunk() - sizeof length >= length) {
        if constexpr (Visitor::kWantsTexts) {
          visitor_.Text({cur_ + sizeof length, length}, Offset());
        }
        cur_ += sizeof length + length;
        return;
      }
    }
    TextAcrossChunks();
  }

  [[gnu::noinline]] void TextAcrossChunks() {
    const std::uint64_t start = Offset();
    std::uint16_t length = 0;
    TakeFixed<sizeof length>(&length);
    if (InChunk() >= length) {
      if constexpr (Visitor::kWantsTexts) visitor_.Text({cur_, length}, start);
      cur_ += length;
      return;
    }
    if (length > Available()) {
      Fail("unexpected end of file at byte " + std::to_string(start) + " reading " +
           path_.ToString() + ": the text is " + std::to_string(length) +
           " bytes long and the file ends at byte " + std::to_string(Offset() + Available()));
    }
    if constexpr (Visitor::kWantsTexts) {
      // A text across two chunks is gathered: at most 65535 bytes, and never
      // more than the input holds.
      if (scratch_.size() < length) scratch_.resize(length);
      Take(scratch_.data(), length);
      visitor_.Text({scratch_.data(), length}, start);
    } else {
      Skip(length);
    }
  }

  void DynamicArray(const LayoutEntry& entry) {
    const std::uint64_t start = Offset();
    std::uint16_t dimension_count = 0;
    TakeFixed<sizeof dimension_count>(&dimension_count);
    if (dimension_count == 0) {  // not dimensioned
      visitor_.Dimensions(entry, {}, 0, start, path_);
      return;
    }
    // The pairs must be there before room is made for them: a few bytes could
    // otherwise claim 65535 dimensions.
    if (std::uint64_t{dimension_count} * (sizeof(Dimension::count) + sizeof(Dimension::lower)) >
        Available()) {
      Fail("unexpected end of file at byte " + std::to_string(Offset()) + " reading " +
           path_.ToString() + ": the file ends at byte " + std::to_string(Offset() + Available()));
    }
    dims_.resize(dimension_count);
    bool any_empty = false;
    for (Dimension& dim : dims_) {
      TakeFixed<sizeof dim.count>(&dim.count);
      TakeFixed<sizeof dim.lower>(&dim.lower);
      any_empty = any_empty || dim.count == 0;
    }

    // Refuse counts the rest of the input could not hold before anyone makes
    // room for them, so a short file cannot make a visitor allocate gigabytes.
    const std::uint64_t limit = Available() / SmallestElement(entry);
    std::uint64_t total = any_empty ? 0 : 1;
    for (const Dimension& dim : dims_) {
      if (total != 0 && dim.count > limit / total) {
        Fail("array header of " + path_.ToString() + " at byte " + std::to_string(start) +
             " asks for " + DescribeCounts() + " elements, more than the " +
             std::to_string(Available()) + " bytes left in the file can hold");
      }
      total *= any_empty ? 0 : dim.count;
    }
    visitor_.Dimensions(entry, dims_, total, start, path_);
    // dims_ is reused by any array inside the elements.
    const std::int64_t first = dims_.front().lower;
    Elements(entry, total, dims_.size(), first);
  }

  // Counts stay 64 bits wide on every platform: a count the file holds may
  // exceed what a 32-bit size can say.
  void Elements(const LayoutEntry& entry, std::uint64_t count, std::size_t dimension_count,
                std::int64_t first) {
    if (count == 0) return;
    constexpr bool kQuiet =
        !Visitor::kWantsElements && !Visitor::kWantsPlain && !Visitor::kWantsTexts;
    if (!HoldsRecords(entry.kind)) {
      if constexpr (kQuiet) {
        QuietTexts(count, dimension_count, first);
        path_.ClearIndex();
        return;
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        SetElementOnPath(path_, dimension_count, first, i);
        visitor_.EnterElement(i);
        Text();
        visitor_.LeaveElement();
      }
    } else if constexpr (kQuiet) {
      if (const QuietProgram* program = QuietProgramOf(*entry.child)) {
        QuietRecords(*program, count, dimension_count, first);
      } else {
        EachRecord(entry, count, dimension_count, first);
      }
    } else if (FlatSteps steps; Flatten(*entry.child, steps)) {
      FlatElements(steps, count, dimension_count, first);
    } else {
      EachRecord(entry, count, dimension_count, first);
    }
    path_.ClearIndex();
  }

  void EachRecord(const LayoutEntry& entry, std::uint64_t count, std::size_t dimension_count,
                  std::int64_t first) {
    for (std::uint64_t i = 0; i < count; ++i) {
      SetElementOnPath(path_, dimension_count, first, i);
      visitor_.EnterElement(i);
      Fields(*entry.child);
      visitor_.LeaveElement();
    }
  }

  // A record of plain fields and single texts only (the column labels), as
  // one list of steps: its many elements are walked by a tight loop that
  // keeps one level of the path and renames it, instead of the general walk.
  struct FlatStep {
    const PlainField* field;   // null for a text
    const LayoutEntry* entry;  // the text's entry
    std::size_t width;         // the plain field's
  };
  struct FlatSteps {
    std::array<FlatStep, 16> steps;
    std::size_t size = 0;
  };

  static bool Flatten(const RecordLayout& layout, FlatSteps& flat) {
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) {
        if (flat.size == flat.steps.size()) return false;
        flat.steps[flat.size++] = {&field, nullptr, WidthOf(field.type)};
      }
      if (entry.kind == ItemKind::kNone) continue;
      if (entry.kind != ItemKind::kText || flat.size == flat.steps.size()) return false;
      flat.steps[flat.size++] = {nullptr, &entry, 0};
    }
    return true;
  }

  void FlatElements(const FlatSteps& flat, std::uint64_t count, std::size_t dimension_count,
                    std::int64_t first) {
    const FlatStep* const begin = flat.steps.data();
    const FlatStep* const end = begin + flat.size;
    for (std::uint64_t i = 0; i < count; ++i) {
      SetElementOnPath(path_, dimension_count, first, i);
      visitor_.EnterElement(i);
      PathScope scope(path_, "");
      for (const FlatStep* step = begin; step != end; ++step) {
        if (step->field != nullptr) {
          path_.Rename(step->field->name);
          Plain(*step->field, step->width);
        } else {
          path_.Rename(step->entry->name);
          visitor_.EnterItem(*step->entry, Offset());
          Text();
          visitor_.LeaveItem(*step->entry);
        }
      }
      visitor_.LeaveElement();
    }
  }

  // The elements of an array for a visitor that looks at none of them: the
  // position lives in locals, and the path is spelled out only when a step
  // crosses into the next chunk or fails, by the same routines as always.
  [[gnu::always_inline]] static bool QuickText(const std::byte*& cur, const std::byte* end) {
    if (end - cur < 2) return false;
    std::uint16_t length;
    std::memcpy(&length, cur, sizeof length);
    if (static_cast<std::size_t>(end - cur) - sizeof length < length) return false;
    cur += sizeof length + length;
    return true;
  }

  void QuietTexts(std::uint64_t count, std::size_t dimension_count, std::int64_t first) {
    const std::byte* cur = cur_;
    const std::byte* end = end_;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (QuickText(cur, end)) continue;
      cur_ = cur;
      SetElementOnPath(path_, dimension_count, first, i);
      TextAcrossChunks();
      cur = cur_;
      end = end_;
    }
    cur_ = cur;
  }

  // An element record of plain fields, texts and fixed arrays of texts (the
  // column labels, the cages), for a visitor that looks at none of it: a list
  // of steps, each a run of texts and the plain fields after it (or plain
  // fields alone), walked by a tight loop with the position in registers. A
  // step that does not fit in the chunk goes on field by field from where
  // the loop stopped, with its path spelled out, by the same routines as
  // always.
  struct QuietField {
    const char* name;
    std::int32_t index;   // of a text in a fixed array; -1 for none
    std::uint32_t width;  // of a plain field; 0 for a text
  };
  struct QuietStep {
    std::uint32_t texts;         // a run of texts first
    std::uint32_t after;         // then the bytes of plain fields
    std::uint16_t first, limit;  // its fields
  };
  struct QuietProgram {
    std::array<QuietField, 32> fields;
    std::array<QuietStep, 32> steps;
    std::size_t field_count = 0;
    std::size_t step_count = 0;
  };

  static bool CompileQuiet(const RecordLayout& layout, QuietProgram& program) {
    const auto add = [&](const char* name, std::int32_t index, std::size_t width) {
      if (program.field_count == program.fields.size()) return false;
      const auto at = static_cast<std::uint16_t>(program.field_count);
      program.fields[program.field_count++] = {name, index, static_cast<std::uint32_t>(width)};
      QuietStep* last = program.step_count == 0 ? nullptr : &program.steps[program.step_count - 1];
      // A text joins a run that no plain field has ended yet; a plain field
      // joins whatever step comes before it.
      if (last != nullptr && (width != 0 || last->after == 0)) {
        (width == 0 ? last->texts : last->after) +=
            static_cast<std::uint32_t>(width == 0 ? 1 : width);
        last->limit = static_cast<std::uint16_t>(at + 1);
        return true;
      }
      program.steps[program.step_count++] = {width == 0 ? 1u : 0u,
                                             static_cast<std::uint32_t>(width), at,
                                             static_cast<std::uint16_t>(at + 1)};
      return true;
    };
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) {
        if (!add(field.name, -1, WidthOf(field.type))) return false;
      }
      switch (entry.kind) {
        case ItemKind::kNone: break;
        case ItemKind::kText:
          if (!add(entry.name, -1, 0)) return false;
          break;
        case ItemKind::kFixedTexts:
          for (std::int32_t i = 0; i < entry.count; ++i) {
            if (!add(entry.name, i, 0)) return false;
          }
          break;
        default: return false;
      }
    }
    return true;
  }

  // MinElementSize, remembered for the element record last asked for: the
  // arrays of a record type follow one another.
  std::size_t SmallestElement(const LayoutEntry& entry) {
    if (!HoldsRecords(entry.kind)) return MinElementSize(entry);
    if (smallest_layout_ != entry.child) {
      smallest_layout_ = entry.child;
      smallest_ = MinElementSize(entry);
    }
    return smallest_;
  }

  // The program of the element record last asked for; null when it has none.
  const QuietProgram* QuietProgramOf(const RecordLayout& layout) {
    if (quiet_layout_ != &layout) {
      quiet_layout_ = &layout;
      quiet_.field_count = quiet_.step_count = 0;
      quiet_ok_ = CompileQuiet(layout, quiet_);
    }
    return quiet_ok_ ? &quiet_ : nullptr;
  }

  [[gnu::always_inline]] static bool QuickEnd(const QuietStep& step, const std::byte*& cur,
                                              const std::byte* end) {
    const auto room = static_cast<std::size_t>(end - cur);
    std::size_t need = step.after;
    if (step.texts != 0) {
      if (room < sizeof(std::uint16_t)) return false;
      std::uint16_t length;
      std::memcpy(&length, cur, sizeof length);
      need += sizeof length + std::size_t{length};
    }
    if (room < need) return false;
    cur += need;
    return true;
  }

  void QuietRecords(const QuietProgram& program, std::uint64_t count, std::size_t dimension_count,
                    std::int64_t first) {
    const QuietStep* const begin = program.steps.data();
    const QuietStep* const last = begin + program.step_count;
    const std::byte* cur = cur_;
    const std::byte* end = end_;
    for (std::uint64_t i = 0; i < count; ++i) {
      for (const QuietStep* step = begin; step != last; ++step) {
        // The texts but the last, then the last with the plain fields.
        std::uint32_t done = 0;
        while (done + 1 < step->texts && QuickText(cur, end)) ++done;
        if (done + 1 >= step->texts && QuickEnd(*step, cur, end)) continue;
        cur_ = cur;
        FieldsAcrossChunks(program, step->first + done, step->limit, dimension_count, first, i);
        cur = cur_;
        end = end_;
      }
    }
    cur_ = cur;
  }

  // Fields [from, limit) of element `i`, one by one.
  [[gnu::noinline]] void FieldsAcrossChunks(const QuietProgram& program, std::size_t from,
                                            std::size_t limit, std::size_t dimension_count,
                                            std::int64_t first, std::uint64_t i) {
    SetElementOnPath(path_, dimension_count, first, i);
    for (std::size_t f = from; f != limit; ++f) {
      const QuietField& field = program.fields[f];
      PathScope scope(path_, field.name);
      if (field.index >= 0) path_.SetIndex(field.index);
      if (field.width == 0) {
        Text();
      } else if (InChunk() >= field.width) {
        cur_ += field.width;
      } else {
        Skip(field.width);
      }
    }
  }

  // The counts of the header just read: all of them for a few dimensions,
  // the first few and how many there are for more, so that no text grows
  // with the input.
  std::string DescribeCounts() const {
    constexpr std::size_t kShown = 8;
    std::string out;
    for (std::size_t i = 0; i < dims_.size() && i < kShown; ++i) {
      if (!out.empty()) out += " x ";
      out += std::to_string(dims_[i].count);
    }
    if (dims_.size() > kShown) out += " x ... (" + std::to_string(dims_.size()) + " dimensions)";
    return out;
  }

  std::uint64_t Offset() const { return consumed_ + static_cast<std::uint64_t>(cur_ - begin_); }
  std::size_t InChunk() const { return static_cast<std::size_t>(end_ - cur_); }
  std::uint64_t Available() const { return InChunk() + rest_; }

  // Constant widths, so each copy is a move of a register.
  template <std::size_t Size>
  void TakeFixed(void* destination) {
    if (InChunk() >= Size) {
      std::memcpy(destination, cur_, Size);
      cur_ += Size;
      return;
    }
    Take(destination, Size);
  }

  void Take(void* destination, std::size_t size) {
    auto* out = static_cast<std::byte*>(destination);
    Move(size, [&](const std::byte* from, std::size_t part) {
      std::memcpy(out, from, part);
      out += part;
    });
  }

  [[gnu::noinline]] void Skip(std::size_t size) {
    Move(size, [](const std::byte*, std::size_t) {});
  }

  template <class Use>
  void Move(std::size_t size, Use&& use) {
    const std::uint64_t start = Offset();
    while (size != 0) {
      if (cur_ == end_ && !Refill()) {
        Fail("unexpected end of file at byte " + std::to_string(start) + " reading " +
             path_.ToString() + ": the file ends at byte " + std::to_string(Offset()));
      }
      const std::size_t part = std::min(size, InChunk());
      use(cur_, part);
      cur_ += part;
      size -= part;
    }
  }

  bool Refill() {
    consumed_ += static_cast<std::uint64_t>(end_ - begin_);
    const std::span<const std::byte> chunk = source_.Next();
    rest_ = source_.Remaining();
    begin_ = cur_ = chunk.data();
    end_ = chunk.data() + chunk.size();
    return !chunk.empty();
  }

  [[noreturn]] static void Fail(const std::string& message) { throw RecordError(message); }

  ByteSource& source_;
  Visitor& visitor_;
  const std::byte* begin_ = nullptr;
  const std::byte* cur_ = nullptr;
  const std::byte* end_ = nullptr;
  std::uint64_t consumed_ = 0;  // bytes of the chunks before the current one
  std::uint64_t rest_;          // bytes the source has not handed out yet
  FieldPath path_;
  std::vector<Dimension> dims_;
  std::vector<std::byte> scratch_;
  const RecordLayout* smallest_layout_ = nullptr;
  std::size_t smallest_ = 0;
  const RecordLayout* quiet_layout_ = nullptr;
  bool quiet_ok_ = false;
  QuietProgram quiet_;
};

// Walks one record of `layout` from the first byte of `source`; returns its size.
template <class Visitor>
std::uint64_t WalkRecord(ByteSource& source, const RecordLayout& layout, Visitor& visitor) {
  RecordWalker<Visitor> walker(source, visitor);
  return walker.Walk(layout);
}

}  // namespace vemra
