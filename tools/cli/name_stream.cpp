/*
 * Hands out names one at a time through Next, which first drains a directory walk under way, then
 * takes the names given, then those of the list through NextListed. With recursion on, a name that
 * is a directory starts a walk instead of being returned, and Admits filters the files that walk
 * finds; names given or listed bypass that filter. The walk, its root, the index into the names
 * and the line count carry the position between calls, so an object serves a single pass.
 */
#include "tools/cli/name_stream.hpp"

#include <algorithm>
#include <utility>

#include "platform/wide_text.hpp"
#include "tools/output/standard_input.hpp"
#include "tools/text/glob_pattern.hpp"
#include "tools/text/name_form.hpp"

namespace vemra::tool {
namespace {

// Folds ASCII letters only, whatever the locale; the bytes of other characters compare as they
// are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

// The name with "/" between its parts on every system, as globs write it.
std::string Slashed(std::string name) {
  if constexpr (kBackslashSeparates) std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace

// `list` is borrowed, not owned: it must stay alive for as long as Next is called.
NameStream::NameStream(std::vector<Path> names, NameOptions options, std::istream* list,
                       std::string list_name, bool nul_separated)
    : names_(std::move(names)),
      options_(std::move(options)),
      list_(list),
      list_name_(std::move(list_name)),
      nul_separated_(nul_separated) {}

NameStream::~NameStream() = default;

bool NameStream::Admits(const Path& file) const {
  const std::string path = Slashed(NameBytes(file));
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole path is the last name.
  const std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
  if (!options_.extensions.empty() &&
      std::none_of(options_.extensions.begin(), options_.extensions.end(),
                   [&](const std::string& extension) {
                     // The dot is part of the match: "dat" admits "A.DAT" but not "Adat".
                     return EndsWithIgnoringCase(last, '.' + extension);
                   })) {
    return false;
  }
  if (options_.globs.empty()) return true;
  const std::string root = Slashed(NameBytes(walk_root_));
  std::string_view below = path;
  if (below.starts_with(root)) below.remove_prefix(root.size());
  while (below.starts_with('/')) below.remove_prefix(1);
  bool any_positive = false;
  bool admitted = false;
  // A negative hit decides at once, wherever it stands in the list; a positive hit must wait for
  // the globs after it. Under the root "data", the file "data/tmp/a.dat" is matched as "tmp/a.dat"
  // by a glob with a "/", and as "a.dat" by one without.
  for (const std::string& glob : options_.globs) {
    const bool negative = glob.starts_with('!');
    const std::string_view pattern = std::string_view(glob).substr(negative ? 1 : 0);
    const bool hit = MatchesGlob(pattern, pattern.find('/') != pattern.npos ? below : last);
    if (negative && hit) return false;
    any_positive = any_positive || !negative;
    admitted = admitted || (!negative && hit);
  }
  // With only "!" globs given, whatever none of them hit is admitted.
  return admitted || !any_positive;
}

// The next name of the list, read up to its end and no further than the
// longest name: a longer line is refused and passed over without being held.
std::optional<Path> NameStream::NextListed(std::string& failure) {
  const char end = nul_separated_ ? '\0' : '\n';
  // Reads the buffer directly, so the stream's own state flags are not set at the end of the list.
  std::streambuf& in = *list_->rdbuf();
  for (;;) {
    std::string name;
    bool too_long = false;
    bool any = false;
    for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
      // Set by the terminator too, so an empty line is not taken for the end of the list.
      any = true;
      if (static_cast<char>(c) == end) break;
      if (name.size() == kLongestName) {
        too_long = true;
        continue;
      }
      if (!too_long) name.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    // Counted before empty names are passed over, so the number in a failure is the line's place
    // in the list.
    ++line_;
    if (too_long) {
      failure = (nul_separated_ ? "name " : "line ") + std::to_string(line_) + " of " + list_name_ +
                " is longer than a path can be (" + std::to_string(kLongestName) +
                " bytes); left out";
      // The empty path only marks that something was read; Next looks at `failure` before it uses
      // the path.
      return Path();
    }
    if (!nul_separated_ && name.ends_with('\r')) name.pop_back();
    if (name.empty()) continue;
    // Keeps NamesStandardInput from taking a listed "-" for standard input.
    if (name == "-") name = "./-";
    return PathFromUtf8(name);
  }
}

std::optional<Named> NameStream::Next() {
  for (;;) {
    if (walk_) {
      std::optional<WalkItem> item = walk_->Next();
      if (!item) {
        // The walk is used up; the loop goes on to the next name.
        walk_.reset();
        continue;
      }
      switch (item->kind) {
        case WalkItem::Kind::kFile:
          if (!Admits(item->path)) return Named{Named::Kind::kLeftOut, std::move(item->path), {}};
          return Named{Named::Kind::kFile, std::move(item->path), {}};
        case WalkItem::Kind::kSkipped:
          return Named{Named::Kind::kSkipped, std::move(item->path), std::move(item->why)};
        case WalkItem::Kind::kFailure:
          return Named{Named::Kind::kFailure, std::move(item->path), std::move(item->why)};
      }
    }
    Path name;
    if (next_name_ < names_.size()) {
      name = std::move(names_[next_name_++]);
    } else if (list_ != nullptr) {
      std::string failure;
      std::optional<Path> listed = NextListed(failure);
      if (!listed) return std::nullopt;
      if (!failure.empty()) return Named{Named::Kind::kFailure, {}, std::move(failure)};
      name = std::move(*listed);
    } else {
      return std::nullopt;
    }
    if (options_.recursive && !NamesStandardInput(name) && IsDirectory(name)) {
      walk_root_ = name;
      walk_ = std::make_unique<DirectoryWalk>(name, WalkOptions{options_.follow_links});
      continue;
    }
    return Named{Named::Kind::kFile, std::move(name), {}};
  }
}

}  // namespace vemra::tool
