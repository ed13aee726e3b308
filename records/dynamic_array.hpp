#pragma once

#include <cstdint>
#include <vector>

namespace vemra {

// One dimension of a dynamic array, exactly as the file stores it.
struct Dimension {
  std::uint32_t count = 0;
  std::int32_t lower = 0;
  friend bool operator==(const Dimension&, const Dimension&) = default;
};

// An array whose bounds come from the file. No dimensions means "not
// dimensioned"; otherwise `elements` holds the product of the counts, in
// storage order (index order for one dimension).
template <class T>
struct DynamicArray {
  std::vector<Dimension> dims;
  std::vector<T> elements;

  // A one-dimensional array with the given first index.
  static DynamicArray OneDimensional(std::int32_t lower, std::vector<T> values) {
    DynamicArray array;
    array.dims.push_back({static_cast<std::uint32_t>(values.size()), lower});
    array.elements = std::move(values);
    return array;
  }

  friend bool operator==(const DynamicArray&, const DynamicArray&) = default;
};

}  // namespace vemra
