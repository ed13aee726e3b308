#pragma once

#include "platform/path.hpp"

namespace vemra {

// The name of the temporary copy: the source path up to and including its
// last ".", anywhere in the string, then the suffix. A path without any "."
// gives the bare suffix, a name relative to the current directory.
inline Path TempNameFor(PathView source, PathView suffix) {
  const std::size_t dot = source.rfind(VEMRA_PATH('.'));
  Path name(dot == PathView::npos ? PathView() : source.substr(0, dot + 1));
  name += suffix;
  return name;
}

}  // namespace vemra
