// vemra build: the record a JSON form describes.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "records/record_writer.hpp"
#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/form/record_builder.hpp"
#include "tools/output/output_file.hpp"
#include "tools/output/source_stream.hpp"
#include "translator/file_source.hpp"

namespace vemra::tool {
namespace {

// The bytes of a record on a standard stream.
class OstreamSink final : public ByteSink {
 public:
  explicit OstreamSink(std::ostream& out) : out_(out) {}
  void Write(std::span<const std::byte> bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::ostream& out_;
};

}  // namespace

int BuildCommand(std::string_view kind, const Path& json_file, const Path& output, std::istream& in,
                 std::ostream& out, std::ostream& err) {
  const Path kStandard = VEMRA_PATH("-");
  const std::string json_name = json_file == kStandard ? "standard input" : DisplayPath(json_file);
  const std::string output_name = output == kStandard ? "standard output" : DisplayPath(output);
  return WithKind(kind, [&](auto traits) {
    using Record = typename decltype(traits)::type::Record;
    try {
      // The whole record is built, and so known to fit, before a byte goes out.
      auto record = std::make_unique<Record>();
      if (json_file == kStandard) {
        BuildRecord(in, LayoutOf<Record>(), record.get());
      } else {
        std::unique_ptr<File> input = NativeFileSystem().OpenSource(json_file);
        FileSource source(*input, input->Size());
        SourceStreamBuf buffer(source);
        std::istream stream(&buffer);
        BuildRecord(stream, LayoutOf<Record>(), record.get());
        input->Close();
      }
      if (output == kStandard) {
        OstreamSink sink(out);
        WriteRecord(sink, *record);
        if (!out.flush()) throw FileError("cannot write the record to standard output");
      } else {
        WriteOutput(output, [&](ByteSink& sink) { WriteRecord(sink, *record); });
      }
      return 0;
    } catch (const BuildError& error) {
      err << "vemra: " << json_name << " is not the JSON of an " << kind
          << " record: " << error.what() << "; nothing was written\n";
    } catch (const std::exception& error) {
      err << "vemra: " << error.what() << "; nothing was written to " << output_name << '\n';
    }
    return 1;
  });
}

CommandRun DefineBuild(CLI::App& command, const FileNames& names) {
  struct Arguments {
    std::string kind;
    std::string json;
    std::string output;
  };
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
  return [given, &names](OutputBuffer& /*out*/) {
    std::string json;
    if (!OneFileArgument("vemra build", given->json, names, json)) return 2;
    return BuildCommand(given->kind, ToPath(json), ToPath(given->output), std::cin, std::cout,
                        std::cerr);
  };
}

}  // namespace vemra::tool
