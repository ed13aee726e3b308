#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "records/record_error.hpp"

namespace vemra {

// An array element as paths and the tree view name it: by its index as the
// file counts it ("[31]"), or by its storage position ("[element 4]").
inline std::string IndexLabel(std::int64_t index) { return '[' + std::to_string(index) + ']'; }
inline std::string PositionLabel(std::int64_t position) {
  return "[element " + std::to_string(position) + ']';
}

// Where a walk is inside a record, kept as a few stores per item and spelled
// out only when something fails. One spelling for every walk: a name per
// level, the index of a fixed or one-dimensional array as the file counts it
// ("Cages[31].Group", "Meta.Label[1].Format"), and the storage position of an
// element of a multi-dimensional array ("Meta.Units[element 4]").
class FieldPath {
 public:
  void Push(const char* name) {
    if (depth_ == frames_.size()) throw RecordError("record layouts nest too deeply");
    frames_[depth_++] = {name, 0, Kind::kName};
  }
  void Pop() { --depth_; }
  // The innermost level now names another field of the same record.
  void Rename(const char* name) { Top().name = name; }
  // The innermost name now stands for one element of an array.
  void SetIndex(std::int64_t index) { Top() = {Top().name, index, Kind::kIndex}; }
  void SetElement(std::int64_t element) { Top() = {Top().name, element, Kind::kElement}; }
  void ClearIndex() { Top().kind = Kind::kName; }

  std::string ToString() const {
    std::string out;
    for (std::size_t i = 0; i < depth_; ++i) {
      const Frame& frame = frames_[i];
      if (!out.empty()) out += '.';
      out += frame.name;
      if (frame.kind == Kind::kIndex) {
        out += IndexLabel(frame.index);
      } else if (frame.kind == Kind::kElement) {
        out += PositionLabel(frame.index);
      }
    }
    return out;
  }

 private:
  enum class Kind : std::uint8_t { kName, kIndex, kElement };
  struct Frame {
    const char* name = "";
    std::int64_t index = 0;
    Kind kind = Kind::kName;
  };
  Frame& Top() { return frames_[depth_ - 1]; }

  // Levels of names: the layouts nest five deep at most.
  std::array<Frame, 16> frames_{};
  std::size_t depth_ = 0;
};

// Keeps one name on the path for the length of a scope.
class PathScope {
 public:
  PathScope(FieldPath& path, const char* name) : path_(path) { path_.Push(name); }
  ~PathScope() { path_.Pop(); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  FieldPath& path_;
};

// How the path names element `i` (storage order) of an array whose first
// dimension starts at `first`: by index for one dimension, by position for more.
inline bool NamedByIndex(std::size_t dimension_count) { return dimension_count == 1; }
inline void SetElementOnPath(FieldPath& path, std::size_t dimension_count, std::int64_t first,
                             std::uint64_t i) {
  if (NamedByIndex(dimension_count)) {
    path.SetIndex(first + static_cast<std::int64_t>(i));
  } else {
    path.SetElement(static_cast<std::int64_t>(i));
  }
}

// The same name alone, as the tree view labels the element.
inline std::string ElementLabel(std::size_t dimension_count, std::int64_t first, std::uint64_t i) {
  return NamedByIndex(dimension_count) ? IndexLabel(first + static_cast<std::int64_t>(i))
                                       : PositionLabel(static_cast<std::int64_t>(i));
}

}  // namespace vemra
