// vemra show: the leading record as a tree, or as its JSON form.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "records/record_error.hpp"
#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/file_options.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/cli/many_files.hpp"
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
  // The bytes are read only to be counted, and the loop ends at the first read that gets none.
  // From offset 1000 with 70000 bytes left, full reads add 65536 and then 4464, which gives 71000.
  std::byte buffer[64 * 1024];
  while (const std::size_t got = source.ReadAt(offset, buffer)) offset += got;
  return offset;
}

// Both the help of --code-page and its refusal of an unknown page use this text, so they list the
// same pages.
std::string KnownCodePages() {
  std::string out;
  for (const CodePage& page : CodePage::All()) {
    if (!out.empty()) out += ", ";
    out += std::to_string(page.Number()) + " (" + page.Name() + ")";
  }
  return out;
}

// One record, rather than a line or a row a file.
bool OneRecord(const ShowOptions& options) {
  // RunShow and ShowCommand both branch on this, so what is checked agrees with what is run.
  // --json alone does not count as many files: one file then gives one document.
  return !ManyFiles(options.files) && !options.lines && !options.csv;
}

// Settles the kind, opens the file, and writes the JSON form or the tree. Failures that arrive as
// exceptions become a line on `streams.err` and status 1.
int ShowRecord(KindOrAuto kind, const Path& file, const ShowOptions& options,
               CommandStreams& streams) {
  // Both pointers must be set by the caller; neither is checked here.
  const CodePage& code_page = *options.code_page;
  FileSystem& file_system = *options.file_system;
  OutputBuffer& out = streams.out;
  OutputBuffer& err = streams.err;
  if (kind == kAuto) {
    const Verdict verdict = JudgeFile(kind, file, file_system);
    if (!verdict.kind) {
      err << "vemra: cannot tell the kind of " << DisplayPath(file) << ": " << verdict.description
          << '\n';
      return 1;
    }
    // From here on `kind` holds a value, which the dereferences below rely on.
    kind = verdict.kind;
  }
  const RecordLayout& layout = LayoutOfKind(*kind);
  // Declared before the try block so that it outlives the `source` opened from it.
  StandardInputFileSystem standard_input;
  FileSystem& files = NamesStandardInput(file) ? standard_input : file_system;
  try {
    std::unique_ptr<File> source = files.OpenSource(file);
    // May be kUnknownSize; the tree form counts the bytes itself in that case, once the record has
    // been read.
    std::uint64_t file_size = source->Size();
    if (options.json) {
      // One read, held back until the record has decoded: a record that does
      // not decode, or a file cut meanwhile, gives no half document.
      HeldOutput held;
      FileSource bytes(*source, file_size);
      WriteJsonView(bytes, layout, code_page, held);
      if (!held.Release(out)) {
        err << "vemra: " << held.Failure() << '\n';
        return 1;
      }
      return StatusOnceWritten(streams, 0);
    }
    // Written before the record is decoded: unlike the JSON form, the tree can have begun when a
    // decode error is met.
    out << KindName(*kind) << " file " << DisplayPath(file) << ", read as " << layout.name
        << "; texts in code page " << code_page.Number() << " (" << code_page.Name() << ")\n";
    FileSource bytes(*source, file_size);
    const std::uint64_t size = WriteTreeView(bytes, layout, code_page, out);
    // Goes on from what the decoder has already read instead of starting again at 0.
    if (file_size == kUnknownSize) file_size = SizeByReading(*source, bytes.Read());
    // A record of 1200 bytes in a file of 5000 adds "(3800 after the record)". The sizes are
    // unsigned, so subtracting without the comparison below could wrap to a huge number.
    out << "record size: " << size << " bytes\n"
        << "file size: " << file_size << " bytes";
    // A file that was cut meanwhile, or that does not tell its size (as some
    // files of /proc), is smaller than what was read: no remainder then.
    if (file_size >= size) out << " (" << file_size - size << " after the record)";
    out << '\n';
    return StatusOnceWritten(streams, 0);
  } catch (const RecordError& error) {
    // The returned status is dropped, as the answer is 1 either way.
    StatusOnceWritten(streams, 1);
    err << "vemra: " << DecodeFailureText(file, layout, error.what()) << OtherKindHint(*kind, file)
        << '\n';
  } catch (const std::exception& error) {
    // Other exceptions are told by their own text alone, without the layout or the hint about the
    // other kind.
    StatusOnceWritten(streams, 1);
    err << "vemra: " << error.what() << '\n';
  }
  return 1;
}

}  // namespace

// For one record `options.files.files` must hold a name, as front() is taken unchecked.
int ShowCommand(KindOrAuto kind, const ShowOptions& options, CommandStreams& streams) {
  if (OneRecord(options)) {
    return ShowRecord(kind, ToPath(options.files.files.front()), options, streams);
  }
  ManyFilesOptions many;
  // Anything but --csv becomes JSON lines here; RunShow has already refused many files with
  // neither --json nor --csv.
  many.form = options.csv ? ManyFilesOptions::Form::kCsv : ManyFilesOptions::Form::kJsonLines;
  many.command = "show";
  many.code_page = options.code_page;
  many.fields = options.fields;
  many.progress = options.progress;
  return RunOverNamedFiles(kind, options.files, many, streams);
}

// "Name,Cages[].SubjectID" as its paths.
std::vector<std::string> FieldList(const std::string& fields) {
  std::vector<std::string> list;
  // For "Name,Cages[].SubjectID" the first comma is at 4: "Name" is taken and `at` becomes 5; no
  // comma follows, so the rest is taken and `at` becomes npos, which ends the loop. An empty text
  // gives an empty list, but "Name," gives "Name" and an empty path, which RunShow refuses.
  for (std::size_t at = 0; !fields.empty() && at != std::string::npos;) {
    const std::size_t comma = fields.find(',', at);
    list.push_back(fields.substr(at, comma == std::string::npos ? comma : comma - at));
    at = comma == std::string::npos ? comma : comma + 1;
  }
  return list;
}

namespace {

// What the command line gave show, before it is checked.
struct ShowArguments {
  bool json = false;
  bool lines = false;
  bool csv = false;
  std::string fields;
  // Kept as text, since CodePage::Find looks a page up by what was typed; the default takes the
  // same way.
  std::string code_page = std::to_string(CodePage::kDefault);
  KindOrAuto kind;
  FileOptions files;
};

// Checks what was given and shows the files.
int RunShow(const ShowArguments& given, const FileNames& names, CommandStreams& streams) {
  const std::string command_name = "vemra show";
  ShowOptions options;
  options.files = given.files;
  options.json = given.json;
  options.lines = given.lines;
  options.csv = given.csv;
  // A reference into `options`, so the names replaced below are the ones ShowCommand gets.
  FileOptions& files = options.files;
  files.files = FileArguments(files.files, names);
  if (files.files.empty() && files.files_from.empty()) {
    return UsageError(streams.err, command_name,
                      "no files to show: name them, or give --files-from");
  }
  if (const int status = RefuseStandardInput(streams.err, command_name, given.kind, files.files,
                                             files.files_from)) {
    return status;
  }
  options.fields = FieldList(given.fields);
  // UnknownField answers with an empty string when all paths are known, so an empty path could not
  // be told from success; it is looked for separately.
  if (const std::string unknown = UnknownField(given.kind, options.fields);
      !unknown.empty() ||
      std::find(options.fields.begin(), options.fields.end(), "") != options.fields.end()) {
    return UsageError(
        streams.err, command_name,
        "--fields: '" + unknown + "' is no field path of " +
            (given.kind == kAuto ? std::string("either kind")
                                 : "an " + std::string(KindName(*given.kind)) + " file"));
  }
  // A page given on the command line is known by now, because the option's check refuses those
  // that Find does not return.
  options.code_page = CodePage::Find(given.code_page);
  if (OneRecord(options)) {
    if (!options.fields.empty()) {
      return UsageError(streams.err, command_name,
                        "--fields goes with --csv or with JSON lines (--lines)");
    }
    return ShowCommand(given.kind, options, streams);
  }
  // Reached only for many files or a line or row a file, so "-" is refused here even as the single
  // name when --lines or --csv is given.
  if (std::count(files.files.begin(), files.files.end(), "-") != 0) {
    return UsageError(streams.err, command_name,
                      "standard input (-) is shown only as the one file");
  }
  // This also refuses --lines without --json for a single file.
  if (!given.json && !given.csv) {
    return UsageError(streams.err, command_name, "many files are shown with --json or --csv");
  }
  options.progress = ProgressOnTerminal();
  return ShowCommand(given.kind, options, streams);
}

}  // namespace

// Binds the options before parsing; the returned function does the work afterwards. `names` is
// captured by reference and must outlive that function, while the arguments are shared with it.
CommandRun DefineShow(CLI::App& command, const FileNames& names) {
  auto given = std::make_shared<ShowArguments>();
  command.footer(
      "Standard output: the record as a tree, or its JSON form (printed only once the\n"
      "whole record has decoded). Over many files (-r, --files-from, several files,\n"
      "or --lines), --json writes one JSON object a line, the answer check --json\n"
      "gives and the record (vemra schema --lines auto), and --csv a table. Standard\n"
      "error: why a record does not decode. FILE - is standard input, alone.");
  command.add_flag("--json", given->json,
                   "print the record's JSON form, for scripts and for build; over many files "
                   "one JSON object a line");
  command.add_flag("--lines", given->lines,
                   "with --json, one JSON object a line even for one file");
  // As the two exclude each other, ShowCommand can choose the form by --csv alone.
  command
      .add_flag("--csv", given->csv,
                "a table (CSV, UTF-8, a header row): a row a file, the answer and the "
                "record's fields by their paths")
      ->excludes("--json");
  command
      .add_option("--fields", given->fields,
                  "the columns of --csv and of the JSON lines, as field paths: Name, "
                  "MiscConfig.RefMethod, Meta.Label (an array: its count), Cages[].SubjectID "
                  "(its elements' field, as a list)")
      ->type_name("PATH,...");
  command
      .add_option("--code-page", given->code_page,
                  "the 8-bit code page the texts were written in (default 1252); one of " +
                      KnownCodePages())
      ->check([](const std::string& name) -> std::string {
        // CLI11 takes an empty string as acceptance and any other as the error text.
        return CodePage::Find(name) != nullptr
                   ? std::string()
                   : "unknown code page " + name + "; known: " + KnownCodePages();
      });
  AddFileOptions(command, given->files);
  AddKind(command, given->kind);
  // Fills the same FileOptions as the file options above, so RunShow finds the names and
  // --files-from together.
  command.add_option("files", given->files.files,
                     "paths of the data files, or - for standard input (as the one file)");
  return [given, &names](CommandStreams& streams) { return RunShow(*given, names, streams); };
}

}  // namespace vemra::tool
