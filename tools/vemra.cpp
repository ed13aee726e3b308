// vemra: look into, check, build and translate ORMIS data files.
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/output/output_sink.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/folder_names.hpp"
#include "platform/wide_text.hpp"
#include "tools/cli/wildcards.hpp"
#else
#include <csignal>
#endif

namespace {

// Results go to standard output through a buffer of our own, written with
// the system's call: every failure to write is seen and told. Failures go to
// standard error a line at a time, as they come.
int RunToStandardOutput(int argc, char** argv, const vemra::tool::FileNames& names) {
  using vemra::tool::OutputSink;
  OutputSink out(OutputSink::StandardOutput(), "standard output");
  OutputSink err(OutputSink::StandardError(), "standard error", OutputSink::Flushing::kEachLine);
  vemra::tool::CommandStreams streams{std::cin, out, err};
  return vemra::tool::Run(argc, argv, names, streams);
}

}  // namespace

#ifdef _WIN32
// Paths stay UTF-16 from the command line to the file system; output is
// UTF-8, byte for byte as on other systems. The shell leaves wildcards to
// the program: the file arguments' patterns are expanded once parsed.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(vemra::WideToWtf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT console = GetConsoleOutputCP();
  if (console != 0) SetConsoleOutputCP(CP_UTF8);
  const vemra::tool::FileNames names = [](const std::string& word) {
    std::vector<std::string> out;
    for (const std::wstring& name :
         vemra::tool::ExpandPattern(vemra::Wtf8ToWide(word).value_or(std::wstring()),
                                    vemra::FolderNames, vemra::CompareNames)) {
      out.push_back(vemra::WideToWtf8(name));
    }
    return out;
  };
  const int status =
      RunToStandardOutput(static_cast<int>(arguments.size()), pointers.data(), names);
  if (console != 0) SetConsoleOutputCP(console);
  return status;
}
#else
int main(int argc, char** argv) {
  // A file-size limit must show up as a write error, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Streams apart from C's, with buffers of their own (six, 120 KiB), only
  // for a run that may read or write through them.
  if (!vemra::tool::VersionAlone(argc, argv)) std::ios::sync_with_stdio(false);
  return RunToStandardOutput(argc, argv, {});
}
#endif
