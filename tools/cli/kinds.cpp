#include "tools/cli/kinds.hpp"

#include <memory>

#include "platform/file_system.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/output/standard_input.hpp"

namespace vemra::tool {

const RecordLayout& LayoutOfKind(std::string_view kind) {
  return WithKind(kind, [](auto traits) -> const RecordLayout& {
    return LayoutOf<typename decltype(traits)::type::Record>();
  });
}

std::string OtherKindHint(std::string_view kind, const Path& file) {
  if (NamesStandardInput(file)) return {};
  return OtherKindHint(kind, file, NativeFileSystem());
}

}  // namespace vemra::tool
