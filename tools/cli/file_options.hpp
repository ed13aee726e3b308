#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "records/byte_stream.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/name_stream.hpp"

// The options by which check and show are given their files: names, -r,
// --files-from and -0, --ext, --glob, -L, --verbose and -j. Each command
// adds them to its own App.
namespace vemra::tool {

void AddFileOptions(CLI::App& command, FileOptions& options);

// Whether more than one file may come: -r, --files-from or several names.
bool ManyFiles(const FileOptions& options);

// The names of `options` as a stream, with the list it reads, if any.
class OpenedNames {
 public:
  // Returns false, having said why on `err`, when the list cannot be opened.
  bool Open(const FileOptions& options, OutputBuffer& err);
  NameStream& Names() { return *names_; }

 private:
  std::unique_ptr<File> list_file_;
  std::unique_ptr<ByteSource> list_source_;
  std::unique_ptr<std::streambuf> list_buffer_;
  std::unique_ptr<std::istream> list_;
  std::unique_ptr<NameStream> names_;
};

// A usage error (answers 2, told on `err`) when `files` and `files_from` name
// standard input more than once, or at all with `kind` auto, which would read
// it twice; 0 otherwise.
int RefuseStandardInput(OutputBuffer& err, const std::string& command, KindOrAuto kind,
                        const std::vector<std::string>& files, const std::string& files_from);

// Where the count of files done may go: to a terminal on standard error,
// shared with the results when they go to the terminal too.
ProgressLine ProgressOnTerminal();

// The jobs asked for, or the number of processors.
std::size_t JobsOf(const FileOptions& options);

struct ManyFilesOptions;
// Every file that `files` names, walks or lists, answered in their order with
// `options` (the walk's and the jobs' settings taken from `files`): check,
// and show over many files.
int RunOverNamedFiles(KindOrAuto kind, const FileOptions& files, ManyFilesOptions options,
                      CommandStreams& streams);

}  // namespace vemra::tool
