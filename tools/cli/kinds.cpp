#include "tools/cli/kinds.hpp"

#include <memory>

#include "platform/file_system.hpp"
#include "tools/output/standard_input.hpp"
#include "translator/file_source.hpp"
#include "translator/record_scan.hpp"

namespace vemra::tool {
namespace {

Kind OtherKind(Kind kind) { return kind == kExperiment ? kEnvironment : kExperiment; }

bool Decodes(const Path& file, Kind kind) {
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

std::string_view NameOf(Kind kind) {
  return kind == Kind::kExperiment ? "experiment" : "environment";
}

std::optional<Kind> KindNamed(std::string_view word) {
  for (const Kind kind : {Kind::kExperiment, Kind::kEnvironment}) {
    if (word == NameOf(kind)) return kind;
  }
  return std::nullopt;
}

const RecordLayout& LayoutOfKind(Kind kind) {
  return WithKind(kind, [](auto traits) -> const RecordLayout& {
    return LayoutOf<typename decltype(traits)::type::Record>();
  });
}

std::string OtherKindHint(Kind kind, const Path& file) {
  if (NamesStandardInput(file) || Decodes(file, kind)) return {};
  const Kind other = OtherKind(kind);
  if (!Decodes(file, other)) return {};
  return " (it reads as an " + std::string(NameOf(other)) + " file)";
}

}  // namespace vemra::tool
