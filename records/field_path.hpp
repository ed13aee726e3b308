#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vemra {

// Where the reader or writer is inside a record, kept cheaply as it walks and
// spelled out only when something fails: "Cages[31].Group".
class FieldPath {
 public:
  FieldPath() { frames_.reserve(8); }

  void Push(const char* name) { frames_.push_back({name, 0, Kind::kName}); }
  void Pop() { frames_.pop_back(); }
  // The innermost name now stands for one element of an array.
  void SetIndex(std::int64_t index) {
    frames_.back().index = index;
    frames_.back().kind = Kind::kIndex;
  }
  // Element of a multi-dimensional array, counted in storage order.
  void SetElement(std::int64_t element) {
    frames_.back().index = element;
    frames_.back().kind = Kind::kElement;
  }
  void ClearIndex() { frames_.back().kind = Kind::kName; }

  std::string ToString() const {
    std::string out;
    for (const Frame& frame : frames_) {
      if (!out.empty()) out += '.';
      out += frame.name;
      if (frame.kind == Kind::kIndex) {
        out += '[' + std::to_string(frame.index) + ']';
      } else if (frame.kind == Kind::kElement) {
        out += "[element " + std::to_string(frame.index) + ']';
      }
    }
    return out;
  }

 private:
  enum class Kind : std::uint8_t { kName, kIndex, kElement };
  struct Frame {
    const char* name;
    std::int64_t index;
    Kind kind;
  };
  std::vector<Frame> frames_;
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

}  // namespace vemra
