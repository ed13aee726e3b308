#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

// Array bounds, counts and indices are 16-bit signed values, as in the files'
// original writer; every narrowing and every sum or difference is checked.
namespace vemra {

class OverflowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SubscriptRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `what` says which value was being computed; it is built only on failure.
template <class Describe>
std::int16_t Checked16(std::int64_t value, Describe&& what) {
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    throw OverflowError("Overflow: " + what() + " is " + std::to_string(value) +
                        ", outside -32768..32767");
  }
  return static_cast<std::int16_t>(value);
}

}  // namespace vemra
