/*
 * Puts the parts of a failure into one sentence and throws it as a FileError. Only
 * ThrowFileFailure passes on a reason from its caller; the other functions leave it at kOther, so
 * code that tests for kNotFound does not match them. RefuseUnlessReplaceable is the one that can
 * return.
 */
#include "platform/file_failure.hpp"

namespace vemra {

void ThrowFileFailure(std::string_view verb, PathView path, std::string_view why,
                      FileError::Reason reason, std::string_view tail) {
  std::string text = "cannot ";
  // The tail brings its own leading space: "open", a.txt and " for reading" give "cannot open
  // a.txt for reading: " and then the reason.
  text.append(verb).append(" ").append(DisplayPath(path)).append(tail).append(": ").append(why);
  throw FileError(text, reason);
}

void ThrowNotOurCopy(PathView name) {
  throw FileError("cannot delete " + DisplayPath(name) +
                  ": the name now leads to another file, not the copy this translator made; "
                  "nothing was deleted");
}

void ThrowCopyMoved(PathView name) {
  throw FileError("cannot delete " + DisplayPath(name) +
                  ": the copy this translator made is no longer at that name; nothing was "
                  "deleted");
}

void ThrowNoSource(PathView source, PathView copy) {
  if (source.empty()) {
    throw FileError("cannot copy into " + DisplayPath(copy) +
                    ": no source was opened in its directory");
  }
  throw FileError("cannot copy " + DisplayPath(source) + " to " + DisplayPath(copy) +
                  ": the source is already closed");
}

void RefuseUnlessReplaceable(const NameInfo& there, const Path& name) {
  if (there.kind == NameInfo::Kind::kDirectory || there.kind == NameInfo::Kind::kOther) {
    throw FileError("cannot make the copy " + DisplayPath(name) + ": it is " + there.what +
                    ", not a regular file");
  }
}

}  // namespace vemra
