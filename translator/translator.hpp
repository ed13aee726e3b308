#pragma once

#include <exception>
#include <string>

#include "platform/file_streams.hpp"
#include "platform/file_system.hpp"
#include "records/record_error.hpp"
#include "records/record_layouts.hpp"
#include "records/record_reader.hpp"
#include "records/record_writer.hpp"
#include "translator/rebase.hpp"
#include "translator/temp_name.hpp"
#include "translator/translator_traits.hpp"

namespace vemra {

// The one fixed message of the system.
inline constexpr const char* kLivingFileRefusal = "Translator already has living file";

// Copies a data file beside itself, re-bases the dynamic arrays of its leading
// record to start at 0 in the copy, and later deletes the copy. No failure
// escapes a member: each leaves an outcome in Error() and ErrorDescription().
// CdtaTranslator and MdtaTranslator are this class with their row of traits.
template <class Traits>
class Translator {
 public:
  using Record = typename Traits::Record;
  using Outcome = typename Traits::Outcome;

  explicit Translator(FileSystem& files = NativeFileSystem()) : files_(files) {}

  const Path& TempFile() const { return temp_file_; }
  bool IsTempAlive() const { return is_temp_alive_; }
  Outcome Error() const { return error_; }
  const std::string& ErrorDescription() const { return error_description_; }

  // True exactly when a live copy was made; TempFile() then names it.
  bool Translate(const Path& filename) noexcept {
    if (is_temp_alive_) {
      SetOutcome(Outcome::TranslateError, kLivingFileRefusal);
      return false;
    }
    try {
      Record record{};
      const std::uint64_t record_size = ReadSource(filename, record);

      temp_file_ = TempNameFor(filename, Traits::kSuffix);
      RefuseCopyOntoSource(filename);
      files_.Copy(filename, temp_file_);

      ZeroIndexes(record);
      if (error_ != Outcome::NoError) {
        temp_file_.clear();
        return false;
      }

      WriteCopy(record, record_size);
      is_temp_alive_ = true;
      SetOutcome(Outcome::NoError, "");
      return true;
    } catch (const std::exception& error) {
      Forget(Outcome::TranslateError, error.what());
    } catch (...) {
      Forget(Outcome::TranslateError, "translation of " + DisplayPath(filename) + " failed");
    }
    return false;
  }

  // Deletes the live copy, if there is one. A copy that has already gone
  // counts as deleted.
  void KillTemp() noexcept {
    if (is_temp_alive_) {
      try {
        files_.Remove(temp_file_);
      } catch (const FileError& error) {
        if (error.reason() != FileError::Reason::kNotFound) {
          Forget(Outcome::KillTempError, error.what());
          return;
        }
      } catch (const std::exception& error) {
        Forget(Outcome::KillTempError, error.what());
        return;
      }
      temp_file_.clear();
      is_temp_alive_ = false;
    }
    SetOutcome(Outcome::NoError, "");
  }

 private:
  std::uint64_t ReadSource(const Path& filename, Record& record) {
    // The system's calls would stop at a NUL while the temporary name is cut
    // from the whole string: the two names would no longer belong together.
    if (filename.find(PathChar{0}) != Path::npos) {
      throw FileError("cannot open " + DisplayPath(filename.c_str()) +
                      "...: the file name holds a NUL character");
    }
    std::unique_ptr<File> file = files_.OpenForReading(filename);
    FileSource source(*file);
    std::uint64_t size = 0;
    try {
      size = ReadRecord(source, LayoutOf<Record>(), &record);
    } catch (const RecordError& error) {
      throw RecordError("cannot decode " + DisplayPath(filename) + " as " +
                        LayoutOf<Record>().name + ": " + error.what());
    }
    file->Close();
    return size;
  }

  // The naming rule cannot tell a source that already carries the suffix (or
  // is the bare suffix, or is reached through a link) from its copy; copying
  // then would overwrite the source and KillTemp would delete it.
  void RefuseCopyOntoSource(const Path& filename) {
    if (temp_file_ == filename || files_.IsSameFile(filename, temp_file_)) {
      throw FileError("cannot translate " + DisplayPath(filename) + ": its temporary copy " +
                      DisplayPath(temp_file_) + " would be the source file itself");
    }
  }

  void WriteCopy(const Record& record, std::uint64_t record_size) {
    std::unique_ptr<File> copy = files_.OpenForWriting(temp_file_);
    // A source that shrank between reading and copying no longer holds the
    // record; writing it would make up a file that never existed.
    if (const std::uint64_t copied = copy->Size(); copied < record_size) {
      throw FileError("cannot translate: the copy " + DisplayPath(temp_file_) + " holds " +
                      std::to_string(copied) + " bytes but the record read from the source is " +
                      std::to_string(record_size) + " bytes; the source changed meanwhile");
    }
    FileSink sink(*copy);
    WriteRecord(sink, record);
    copy->Close();
  }

  // Re-bases the record's dynamic arrays; reports through the outcome fields.
  void ZeroIndexes(Record& record) noexcept {
    try {
      RebaseArrays(LayoutOf<Record>(), &record);
      SetOutcome(Outcome::NoError, "");
    } catch (const std::exception& error) {
      Forget(Outcome::ZeroIndexesError, error.what());
    } catch (...) {
      Forget(Outcome::ZeroIndexesError, "re-indexing failed");
    }
  }

  void SetOutcome(Outcome outcome, std::string description) {
    error_ = outcome;
    error_description_ = std::move(description);
  }

  // A failure: the object no longer refers to any copy.
  void Forget(Outcome outcome, std::string description) {
    temp_file_.clear();
    is_temp_alive_ = false;
    SetOutcome(outcome, std::move(description));
  }

  FileSystem& files_;
  Path temp_file_;
  bool is_temp_alive_ = false;
  Outcome error_ = Outcome::NoError;
  std::string error_description_;
};

using CdtaTranslator = Translator<CdtaTraits>;
using MdtaTranslator = Translator<MdtaTraits>;

}  // namespace vemra
