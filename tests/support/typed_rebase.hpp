#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/field_path.hpp"
#include "records/record_layout.hpp"
#include "translator/rebase.hpp"

// The typed oracle of re-basing, for the tests, the benchmarks and the
// fuzzers: what a translation's patch of the record's bytes must give,
// worked on a decoded record. The product patches the bytes and never holds
// a typed record.
namespace vemra::test {

inline void RebaseFields(const RecordLayout& layout, void* record, FieldPath& path) {
  for (const LayoutEntry& entry : layout.entries) {
    if (entry.kind == ItemKind::kNone) continue;
    PathScope scope(path, entry.name);
    void* item = entry.at(record);
    if (IsDynamic(entry.kind)) {
      std::vector<Dimension>& dims = *entry.array->dims(item);
      CheckRebase(dims.size(), dims.empty() ? Dimension{} : dims.front(), path.ToString());
      dims.front().lower = 0;
    } else if (entry.kind == ItemKind::kRecord) {
      RebaseFields(*entry.child, item, path);
    } else if (entry.kind == ItemKind::kFixedRecords) {
      for (std::size_t i = 0; i < entry.count; ++i) {
        path.SetIndex(static_cast<std::int64_t>(i));
        RebaseFields(*entry.child, entry.array->element(item, i), path);
      }
    }
  }
}

// Re-bases every dynamic array of `record` to lower bound 0, keeping its
// elements and their order, one array at a time in layout order. Throws
// OverflowError or SubscriptRangeError at the first array that cannot be
// re-based: the arrays before it are done, it and those after are untouched.
inline void RebaseArrays(const RecordLayout& layout, void* record) {
  FieldPath path;
  RebaseFields(layout, record, path);
}

}  // namespace vemra::test
