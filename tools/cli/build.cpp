// vemra build: the record a JSON form describes.
#include <CLI/CLI.hpp>
#include <istream>
#include <memory>
#include <optional>

#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/form/record_builder.hpp"
#include "tools/output/held_output.hpp"
#include "tools/output/output_file.hpp"
#include "tools/output/source_stream.hpp"
#include "translator/file_source.hpp"

namespace vemra::tool {

// Input and output are chosen separately: JSON comes from a file or streams.in, the record goes to
// a file or streams.out, and both output routes run the same `build` lambda. Failures arrive as
// exceptions and end in status 1; a BuildError blames the JSON by its name, anything else names
// the output.
int BuildCommand(Kind kind, const BuildOptions& options, CommandStreams& streams) {
  const Path kStandard = VEMRA_PATH("-");
  const Path& json_file = options.json_file;
  const Path& output = options.output;
  const std::string json_name = json_file == kStandard ? "standard input" : DisplayPath(json_file);
  const std::string output_name = output == kStandard ? "standard output" : DisplayPath(output);
  const RecordLayout& layout = LayoutOfKind(kind);
  try {
    // The record is encoded as the JSON is read, into a file of ours that
    // replaces OUT only when it is whole, or held for a stream until then.
    std::unique_ptr<File> input;
    // Each of these reads through the one declared before it, so the order matters: destruction
    // runs backwards and the stream goes before the buffer, the source and the file it depends on.
    std::optional<FileSource> source;
    std::optional<SourceStreamBuf> buffer;
    std::optional<std::istream> stream;
    if (json_file != kStandard) {
      input = NativeFileSystem().OpenSource(json_file);
      source.emplace(*input, input->Size());
      buffer.emplace(*source);
      stream.emplace(&*buffer);
    }
    // `stream` is empty only when the JSON was named "-".
    std::istream& json = stream ? *stream : streams.in;
    const auto build = [&](OutputBuffer& record) { BuildRecord(json, layout, record); };
    if (output == kStandard) {
      // BuildRecord may throw halfway through the JSON; holding the bytes here means streams.out
      // has received none of them by then.
      HeldOutput held(kHeldInMemory);
      build(held);
      if (!held.Release(streams.out)) throw FileError(held.Failure());
      // Buffered bytes may fail only when they are pushed out, so Failed is asked after the flush.
      streams.out.Flush();
      if (streams.out.Failed()) throw FileError("cannot write the record to standard output");
    } else {
      WriteOutput(output, build);
    }
    if (input) input->Close();
    return 0;
  } catch (const BuildError& error) {
    streams.err << "vemra: " << json_name << " is not the JSON of an " << KindName(kind)
                << " record: " << error.what() << "; nothing was written\n";
  } catch (const std::exception& error) {
    streams.err << "vemra: " << error.what() << "; nothing was written to " << output_name << '\n';
  }
  return 1;
}

CommandRun DefineBuild(CLI::App& command, const FileNames& names) {
  struct Arguments {
    Kind kind = Kind::kExperiment;
    std::string json;
    std::string output;
  };
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned. The returned lambda shares ownership, so they live until the command runs.
  auto given = std::make_shared<Arguments>();
  command.footer("Writes only OUTPUT. Standard error: why the JSON was refused.");
  AddKind(command, given->kind);
  command.add_option("json", given->json, "path of the JSON form; - for standard input")
      ->required();
  command
      .add_option("output", given->output,
                  "path of the data file to write (a link is followed, a pipe or a device "
                  "written directly); - for standard output")
      ->required();
  // The output is a name to write, never a pattern to match.
  return [given, &names](CommandStreams& streams) {
    std::string json;
    // A false answer has already been explained on streams.err, so only the usage status 2 is left
    // to return.
    if (!OneFileArgument(streams.err, "vemra build", given->json, names, json)) return 2;
    return BuildCommand(given->kind, {.json_file = ToPath(json), .output = ToPath(given->output)},
                        streams);
  };
}

}  // namespace vemra::tool
