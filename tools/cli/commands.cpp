#include "tools/cli/commands.hpp"

#include <chrono>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/directory_walk.hpp"
#include "records/record_error.hpp"
#include "records/record_writer.hpp"
#include "tools/cli/ordered_work.hpp"
#include "tools/form/json_view.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/form/record_builder.hpp"
#include "tools/form/record_schema.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/held_output.hpp"
#include "tools/output/output_file.hpp"
#include "tools/output/spill_buffer.hpp"
#include "tools/output/source_stream.hpp"
#include "tools/output/standard_input.hpp"
#include "translator/decode_failure.hpp"
#include "translator/record_scan.hpp"
#include "translator/temp_name.hpp"
#include "translator/translator.hpp"

namespace vemra::tool {
namespace {

template <class F>
decltype(auto) WithKind(std::string_view kind, F&& f) {
  if (kind == kExperiment) return f(std::type_identity<CdtaTraits>{});
  return f(std::type_identity<MdtaTraits>{});
}

const RecordLayout& LayoutOfKind(std::string_view kind) {
  return WithKind(kind, [](auto traits) -> const RecordLayout& {
    return LayoutOf<typename decltype(traits)::type::Record>();
  });
}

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

// " (it reads as an environment file)" when a file does not decode as
// `kind` but does as the other kind; nothing otherwise. Standard input has
// been read already and cannot be tried again.
std::string OtherKindHint(std::string_view kind, const Path& file) {
  if (NamesStandardInput(file) || Decodes(file, kind)) return {};
  const std::string_view other = OtherKind(kind);
  if (!Decodes(file, other)) return {};
  return " (it reads as an " + std::string(other) + " file)";
}

// The bytes of `source` from `offset` on, read to the end and counted: the
// size of an input that does not tell it.
std::uint64_t SizeByReading(File& source, std::uint64_t offset) {
  std::byte buffer[64 * 1024];
  while (const std::size_t got = source.ReadAt(offset, buffer)) offset += got;
  return offset;
}

// The exit status once the results are written whole; 1 and why not, when
// they could not be.
int Finish(OutputBuffer& out, std::ostream& err, int status) {
  out.Flush();
  if (!out.Failed()) return status;
  if (!out.Failure().empty()) err << "vemra: " << out.Failure() << '\n';
  return 1;
}

// The counting line on a terminal, drawn at most ten times a second. When
// the results go to the same terminal, it is wiped before each of them.
class Progress {
 public:
  Progress(std::ostream& err, ProgressLine mode, std::size_t total)
      : err_(err), mode_(mode), total_(total) {}
  // The summary line takes its place.
  ~Progress() {
    if (shown_ != 0) Wipe();
  }

  void BeforeResult() {
    if (mode_ == ProgressLine::kSharedWithResults && shown_ != 0) Wipe();
  }

  void Update(std::size_t done, std::size_t failing) {
    if (mode_ == ProgressLine::kNone) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    std::string line = "\rvemra check: " + std::to_string(done) + " of " + std::to_string(total_) +
                       " files, " + std::to_string(failing) + " would not translate";
    const std::size_t length = line.size();
    if (length < shown_) line.append(shown_ - length, ' ');
    err_ << line << std::flush;
    shown_ = length;
  }

 private:
  void Wipe() {
    err_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
  }

  std::ostream& err_;
  ProgressLine mode_;
  std::size_t total_;
  std::size_t shown_ = 0;  // length of the line on screen
  std::chrono::steady_clock::time_point last_{};
};

// "1 file", "2 files".
std::string CountOf(std::size_t count, const char* one, const char* many = nullptr) {
  std::string text = std::to_string(count) + ' ';
  if (count == 1) return text + one;
  return many != nullptr ? text + many : text + one + 's';
}

// One file's answer, as a line of text or one JSON object. In the line the
// name and the text are made safe: no name can end the line or forge one.
void WriteCheckLine(bool json, const Path& file, int code, std::string_view outcome,
                    const std::string& description, const std::string& hint, OutputBuffer& out) {
  if (json) {
    {
      JsonWriter writer(out, /*compact=*/true);
      writer.BeginObject();
      writer.Key("File");
      writer.String(DisplayPath(file));
      writer.Key("Error");
      writer.Integer(code);
      writer.Key("Outcome");
      writer.String(outcome);
      writer.Key("ErrorDescription");
      writer.String(description);
      writer.EndObject();
    }
    out << '\n';
    return;
  }
  out << LineSafe(DisplayPath(file)) << ": " << code << ' ' << outcome;
  if (!description.empty()) out << ": " << LineSafe(description) << hint;
  out << '\n';
}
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

int TranslateCommand(std::string_view kind, const Path& file, OutputBuffer& out,
                     std::ostream& err) {
  return WithKind(kind, [&](auto traits) {
    using Traits = typename decltype(traits)::type;
    Translator<Traits> translator;
    if (translator.Translate(file)) {
      out << DisplayPath(translator.TempFile()) << '\n';
      out.Flush();
      if (!out.Failed()) return 0;
      // Nobody learnt the copy's name: it would only be left lying there.
      translator.KillTemp();
      if (out.Failure().empty()) return 1;
      err << "vemra: " << out.Failure();
      if (translator.Error() == Traits::Outcome::NoError) {
        err << "; the copy was deleted\n";
      } else {
        err << "; the copy stays at " << DisplayPath(translator.TempFile()) << ": "
            << translator.ErrorDescription() << '\n';
      }
      return 1;
    }
    const auto outcome = translator.Error();
    err << "vemra: " << static_cast<int>(outcome) << ' ' << OutcomeName(outcome) << ": "
        << translator.ErrorDescription() << '\n';
    if (outcome == Traits::Outcome::ZeroIndexesError) {
      err << "vemra: the copy made before re-indexing failed was left beside the source, "
             "unchanged: "
          << DisplayPath(TempNameFor(file, Traits::kSuffix)) << '\n';
    }
    return 1;
  });
}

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
      return Finish(out, err, 0);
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
    return Finish(out, err, 0);
  } catch (const RecordError& error) {
    Finish(out, err, 1);
    err << "vemra: " << DecodeFailureText(file, layout, error.what()) << OtherKindHint(kind, file)
        << '\n';
  } catch (const std::exception& error) {
    Finish(out, err, 1);
    err << "vemra: " << error.what() << '\n';
  }
  return 1;
}

int BuildCommand(std::string_view kind, const Path& json_file, const Path& output, std::istream& in,
                 std::ostream& out, std::ostream& err) {
  const Path kStandard = VEMRA_PATH("-");
  const std::string json_name = json_file == kStandard ? "standard input" : DisplayPath(json_file);
  const std::string output_name = output == kStandard ? "standard output" : DisplayPath(output);
  const RecordLayout& layout = LayoutOfKind(kind);
  try {
    // The record is encoded as the JSON is read, into a file of ours that
    // replaces OUT only when it is whole, or held for a stream until then.
    std::unique_ptr<File> input;
    std::optional<FileSource> source;
    std::optional<SourceStreamBuf> buffer;
    std::optional<std::istream> stream;
    if (json_file != kStandard) {
      input = NativeFileSystem().OpenSource(json_file);
      source.emplace(*input, input->Size());
      buffer.emplace(*source);
      stream.emplace(&*buffer);
    }
    std::istream& json = stream ? *stream : in;
    const auto build = [&](ByteSink& sink) { BuildRecord(json, layout, sink); };
    if (output == kStandard) {
      SpillBuffer held(kHeldInMemory);
      build(held);
      OstreamSink sink(out);
      held.CopyTo(sink);
      if (!out.flush()) throw FileError("cannot write the record to standard output");
    } else {
      WriteOutput(output, build);
    }
    if (input) input->Close();
    return 0;
  } catch (const BuildError& error) {
    err << "vemra: " << json_name << " is not the JSON of an " << kind
        << " record: " << error.what() << "; nothing was written\n";
  } catch (const std::exception& error) {
    err << "vemra: " << error.what() << "; nothing was written to " << output_name << '\n';
  }
  return 1;
}

int SchemaCommand(std::string_view kind, OutputBuffer& out, std::ostream& err) {
  const std::string text(kind);
  out << RecordSchema(LayoutOfKind(kind), text.c_str()).dump(2) << '\n';
  return Finish(out, err, 0);
}

int CheckCommand(std::string_view kind, const std::vector<Path>& names, const CheckOptions& options,
                 OutputBuffer& out, std::ostream& err) {
  std::vector<Path> files;
  WalkReport walk;
  for (const Path& name : names) {
    if (options.recursive && !NamesStandardInput(name) && IsDirectory(name)) {
      WalkDirectory(name, files, walk);
    } else {
      files.push_back(name);
    }
  }
  for (const std::string& failure : walk.failures) err << "vemra: " << failure << '\n';
  return WithKind(kind, [&](auto traits) {
    using Traits = typename decltype(traits)::type;
    using Outcome = typename Traits::Outcome;
    struct Answer {
      Outcome outcome;
      std::string description;
      std::string hint;
    };
    // A progress line is worth it only when the files take a while.
    constexpr std::size_t kManyFiles = 20;
    std::size_t failing = 0;
    std::map<int, std::size_t> by_outcome;
    {
      Progress line(err, files.size() > kManyFiles ? options.progress : ProgressLine::kNone,
                    files.size());
      RunInOrder<Answer>(
          files.size(), options.jobs,
          [&](std::size_t i) {
            StandardInputFileSystem standard_input;
            const bool from_input = NamesStandardInput(files[i]);
            Translator<Traits> translator(from_input ? standard_input : NativeFileSystem());
            translator.Check(files[i]);
            Answer answer{translator.Error(), translator.ErrorDescription(), {}};
            if (answer.outcome == Outcome::TranslateError) {
              answer.hint = OtherKindHint(kind, files[i]);
            }
            return answer;
          },
          [&](std::size_t i, Answer answer) {
            failing += answer.outcome == Outcome::NoError ? 0 : 1;
            ++by_outcome[static_cast<int>(answer.outcome)];
            if (!options.failed_only || answer.outcome != Outcome::NoError) {
              line.BeforeResult();
              WriteCheckLine(options.json, files[i], static_cast<int>(answer.outcome),
                             OutcomeName(answer.outcome), answer.description, answer.hint, out);
              // Line by line while someone watches the count; in one go otherwise.
              if (options.progress != ProgressLine::kNone) out.Flush();
            }
            line.Update(i + 1, failing);
          });
      out.Flush();
    }
    err << "vemra check: " << CountOf(files.size(), "file") << ", " << files.size() - failing
        << " would translate, " << failing << " would not";
    if (failing != 0) {
      err << " (";
      const char* separator = "";
      for (const auto& [code, count] : by_outcome) {
        if (code == static_cast<int>(Outcome::NoError)) continue;
        err << separator << count << ' ' << OutcomeName(static_cast<Outcome>(code));
        separator = ", ";
      }
      err << ')';
    }
    if (walk.skipped != 0) err << "; " << walk.skipped << " skipped, not regular files";
    if (!walk.failures.empty()) {
      err << "; " << CountOf(walk.failures.size(), "directory", "directories") << " not read";
    }
    err << '\n' << std::flush;
    return Finish(out, err, failing == 0 && walk.failures.empty() ? 0 : 1);
  });
}

}  // namespace vemra::tool
