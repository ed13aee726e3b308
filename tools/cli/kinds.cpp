#include "tools/cli/kinds.hpp"

#include <memory>

#include "platform/file_system.hpp"
#include "tools/output/standard_input.hpp"
#include "translator/file_source.hpp"
#include "translator/record_scan.hpp"

namespace vemra::tool {
namespace {

std::string_view OtherKind(std::string_view kind) {
  return kind == kExperiment ? kEnvironment : kExperiment;
}

bool Decodes(const Path& file, std::string_view kind) {
  try {
    std::unique_ptr<File> source = NativeFileSystem().OpenSource(file);
    FileSource bytes(*source, source->Size());
    ScanRecord(bytes, LayoutOfKind(kind));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

const RecordLayout& LayoutOfKind(std::string_view kind) {
  return WithKind(kind, [](auto traits) -> const RecordLayout& {
    return LayoutOf<typename decltype(traits)::type::Record>();
  });
}

std::string OtherKindHint(std::string_view kind, const Path& file) {
  if (NamesStandardInput(file) || Decodes(file, kind)) return {};
  const std::string_view other = OtherKind(kind);
  if (!Decodes(file, other)) return {};
  return " (it reads as an " + std::string(other) + " file)";
}

}  // namespace vemra::tool
