// vemra show: the leading record as a tree, or as its JSON form.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "records/record_error.hpp"
#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/form/json_view.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/held_output.hpp"
#include "tools/output/standard_input.hpp"
#include "translator/decode_failure.hpp"
#include "translator/file_source.hpp"

namespace vemra::tool {
namespace {

// The bytes of `source` from `offset` on, read to the end and counted: the
// size of an input that does not tell it.
std::uint64_t SizeByReading(File& source, std::uint64_t offset) {
  std::byte buffer[64 * 1024];
  while (const std::size_t got = source.ReadAt(offset, buffer)) offset += got;
  return offset;
}

std::string KnownCodePages() {
  std::string out;
  for (const CodePage& page : CodePage::All()) {
    if (!out.empty()) out += ", ";
    out += std::to_string(page.Number()) + " (" + page.Name() + ")";
  }
  return out;
}

}  // namespace

int ShowCommand(std::string_view kind, const Path& file, bool json, const CodePage& code_page,
                OutputBuffer& out, std::ostream& err, FileSystem& file_system) {
  const RecordLayout& layout = LayoutOfKind(kind);
  StandardInputFileSystem standard_input;
  FileSystem& files = NamesStandardInput(file) ? standard_input : file_system;
  try {
    std::unique_ptr<File> source = files.OpenSource(file);
    std::uint64_t file_size = source->Size();
    if (json) {
      // One read, held back until the record has decoded: a record that does
      // not decode, or a file cut meanwhile, gives no half document.
      HeldOutput held;
      FileSource bytes(*source, file_size);
      WriteJsonView(bytes, layout, code_page, held);
      if (!held.Release(out)) {
        err << "vemra: " << held.Failure() << '\n';
        return 1;
      }
      return StatusOnceWritten(out, err, 0);
    }
    out << kind << " file " << DisplayPath(file) << ", read as " << layout.name
        << "; texts in code page " << code_page.Number() << " (" << code_page.Name() << ")\n";
    FileSource bytes(*source, file_size);
    const std::uint64_t size = WriteTreeView(bytes, layout, code_page, out);
    if (file_size == kUnknownSize) file_size = SizeByReading(*source, bytes.Read());
    out << "record size: " << size << " bytes\n"
        << "file size: " << file_size << " bytes";
    // A file that was cut meanwhile, or that does not tell its size (as some
    // files of /proc), is smaller than what was read: no remainder then.
    if (file_size >= size) out << " (" << file_size - size << " after the record)";
    out << '\n';
    return StatusOnceWritten(out, err, 0);
  } catch (const RecordError& error) {
    StatusOnceWritten(out, err, 1);
    err << "vemra: " << DecodeFailureText(file, layout, error.what()) << OtherKindHint(kind, file)
        << '\n';
  } catch (const std::exception& error) {
    StatusOnceWritten(out, err, 1);
    err << "vemra: " << error.what() << '\n';
  }
  return 1;
}

CommandRun DefineShow(CLI::App& command, const FileNames& names) {
  struct Arguments {
    bool json = false;
    std::string code_page = std::to_string(CodePage::kDefault);
    std::string kind;
    std::string file;
  };
  auto given = std::make_shared<Arguments>();
  command.footer(
      "Standard output: the record as a tree, or its JSON form (printed only once the\n"
      "whole record has decoded). Standard error: why it does not decode. FILE - is\n"
      "standard input.");
  command.add_flag("--json", given->json,
                   "print the record's JSON form, for scripts and for build");
  command
      .add_option("--code-page", given->code_page,
                  "the 8-bit code page the texts were written in (default 1252); one of " +
                      KnownCodePages())
      ->check([](const std::string& name) -> std::string {
        return CodePage::Find(name) != nullptr
                   ? std::string()
                   : "unknown code page " + name + "; known: " + KnownCodePages();
      });
  AddKind(command, given->kind);
  command.add_option("file", given->file, "path of the data file, or - for standard input")
      ->required();
  return [given, &names](OutputBuffer& out) {
    std::string file;
    if (!OneFileArgument("vemra show", given->file, names, file)) return 2;
    return ShowCommand(given->kind, ToPath(file), given->json, *CodePage::Find(given->code_page),
                       out, std::cerr);
  };
}

}  // namespace vemra::tool
