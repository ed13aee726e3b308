#pragma once

#include <stdexcept>

namespace vemra {

// A record that cannot be decoded or encoded; the text says what and where.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vemra
