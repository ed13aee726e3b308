#pragma once

#include <exception>
#include <utility>

namespace vemra {

// A failure that is kept for later: a copy that cannot be made is reported
// only once the record is known to decode, since a record that does not
// decode is the first thing a caller needs to hear of. Only the first
// failure is kept.
class DeferredFailure {
 public:
  // Runs `step`, keeping its failure instead of letting it through. Returns
  // false when it failed, or when an earlier step had failed and it was not
  // run at all.
  template <class Step>
  bool Try(Step&& step) noexcept {
    if (failure_) return false;
    try {
      std::forward<Step>(step)();
      return true;
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  void Rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace vemra
