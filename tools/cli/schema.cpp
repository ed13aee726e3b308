// vemra schema: the JSON Schema of the JSON form, or of a line of check
// --json or of show --json over many files.
#include <CLI/CLI.hpp>
#include <memory>

#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/form/answer_schema.hpp"
#include "tools/form/record_schema.hpp"

namespace vemra::tool {

int SchemaCommand(KindOrAuto kind, const SchemaOptions& options, CommandStreams& streams) {
  // Refused before anything is written, because the record form below dereferences `kind`, which
  // holds no value for auto.
  if (options.form == SchemaForm::kRecord && kind == kAuto) {
    return UsageError(streams.err, "vemra schema",
                      "the record's schema is of one kind: experiment or environment (auto "
                      "goes with --check or --lines)");
  }
  OutputBuffer& out = streams.out;
  const std::string text(kind == kAuto ? kAutoWord : KindName(*kind));
  switch (options.form) {
    case SchemaForm::kRecord: out << RecordSchema(LayoutOfKind(*kind), text.c_str()).dump(2); break;
    // The kind plays no part here: a line of check --json has one schema for every kind.
    case SchemaForm::kAnswer: out << AnswerSchema().dump(2); break;
    case SchemaForm::kLines: out << LinesSchema(text).dump(2); break;
  }
  out << '\n';
  return StatusOnceWritten(streams, 0);
}

// Runs before the command's words are parsed, so it only binds options to variables; the returned
// function reads them once parsing has filled them in.
CommandRun DefineSchema(CLI::App& command, const FileNames& /*names*/) {
  struct Arguments {
    KindOrAuto kind;
    bool answer = false;
    bool lines = false;
  };
  // Shared, because the options write through references into it after this function has returned;
  // the returned function holds a copy of the pointer and so keeps it alive.
  auto given = std::make_shared<Arguments>();
  command.footer("Standard output: the schema.");
  command.add_flag("--check", given->answer, "the schema of a line of check --json instead");
  command
      .add_flag("--lines", given->lines,
                "the schema of a line of show --json over many files instead")
      ->excludes("--check");
  AddKind(command, given->kind);
  return [given](CommandStreams& streams) {
    // The order of the tests does not matter, since --lines excludes --check; with neither flag
    // the record's own schema is printed.
    const SchemaForm form = given->answer  ? SchemaForm::kAnswer
                            : given->lines ? SchemaForm::kLines
                                           : SchemaForm::kRecord;
    return SchemaCommand(given->kind, {.form = form}, streams);
  };
}

}  // namespace vemra::tool
