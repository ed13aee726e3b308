// vemra schema: the JSON Schema of the JSON form.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/form/record_schema.hpp"

namespace vemra::tool {

int SchemaCommand(std::string_view kind, OutputBuffer& out, std::ostream& err) {
  const std::string text(kind);
  out << RecordSchema(LayoutOfKind(kind), text.c_str()).dump(2) << '\n';
  return StatusOnceWritten(out, err, 0);
}

CommandRun DefineSchema(CLI::App& command, const FileNames& /*names*/) {
  auto kind = std::make_shared<std::string>();
  command.footer("Standard output: the schema.");
  AddKind(command, *kind);
  return [kind](OutputBuffer& out) { return SchemaCommand(*kind, out, std::cerr); };
}

}  // namespace vemra::tool
