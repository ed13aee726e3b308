#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/path.hpp"
#include "records/record_layout.hpp"
#include "tools/cli/commands.hpp"
#include "translator/translator.hpp"

// The two kinds of data file as the commands take them: by the word the
// command line gives.
namespace vemra::tool {

template <class F>
decltype(auto) WithKind(std::string_view kind, F&& f) {
  if (kind == kExperiment) return f(std::type_identity<CdtaTraits>{});
  return f(std::type_identity<MdtaTraits>{});
}

const RecordLayout& LayoutOfKind(std::string_view kind);

// " (it reads as an environment file)" when a file does not decode as
// `kind` but does as the other kind; nothing otherwise. Standard input has
// been read already and cannot be tried again.
std::string OtherKindHint(std::string_view kind, const Path& file);

}  // namespace vemra::tool
