#pragma once

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "records/layout_tables.hpp"
#include "records/record_error.hpp"
#include "translator/content_hash.hpp"
#include "translator/file_source.hpp"
#include "translator/record_scan.hpp"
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
      std::unique_ptr<File> source = OpenSource(filename);
      const RecordScan scan = ScanSource(*source, filename);

      temp_file_ = TempNameFor(filename, Traits::kSuffix);
      RefuseCopyOntoSource(filename, *source);
      // The copy is made from the file that was decoded, whatever its name
      // leads to by now.
      std::unique_ptr<StagedCopy> copy = files_.StageCopy(*source, temp_file_);
      source->Close();
      VerifyCopy(copy->Contents(), filename, scan);

      ZeroIndexes(scan);
      if (error_ != Outcome::NoError) {
        // The complete copy, equal to the source, stays at the temporary name.
        copy->Place();
        temp_file_.clear();
        return false;
      }

      for (const std::uint64_t offset : LowerBoundsToZero(scan)) {
        copy->Contents().WriteAt(offset, kZeroLowerBound);
      }
      copy_ = copy->Place();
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

  // What Translate would answer for `filename`, found without making a copy:
  // the same reading, naming and re-indexing steps with the same texts, and
  // no file created or changed. Only a failure of the copy itself cannot be
  // foreseen.
  bool Check(const Path& filename) noexcept {
    if (is_temp_alive_) {
      SetOutcome(Outcome::TranslateError, kLivingFileRefusal);
      return false;
    }
    try {
      std::unique_ptr<File> source = OpenSource(filename);
      const RecordScan scan = ScanSource(*source, filename);
      temp_file_ = TempNameFor(filename, Traits::kSuffix);
      RefuseCopyOntoSource(filename, *source);
      source->Close();
      ZeroIndexes(scan);
      temp_file_.clear();
      return error_ == Outcome::NoError;
    } catch (const std::exception& error) {
      Forget(Outcome::TranslateError, error.what());
    } catch (...) {
      Forget(Outcome::TranslateError, "translation of " + DisplayPath(filename) + " failed");
    }
    return false;
  }

  // Deletes the live copy, if there is one and it is still the file this
  // object made. A copy that has already gone counts as deleted.
  void KillTemp() noexcept {
    if (is_temp_alive_) {
      try {
        files_.RemoveCopy(copy_);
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
      copy_ = {};
      is_temp_alive_ = false;
    }
    SetOutcome(Outcome::NoError, "");
  }

 private:
  static constexpr std::byte kZeroBytes[4] = {};
  static constexpr std::span<const std::byte> kZeroLowerBound{kZeroBytes};

  std::unique_ptr<File> OpenSource(const Path& filename) {
    // The system's calls would stop at a NUL while the temporary name is cut
    // from the whole string: the two names would no longer belong together.
    if (filename.find(PathChar{0}) != Path::npos) {
      throw FileError("cannot open " + DisplayPath(filename.c_str()) +
                      "...: the file name holds a NUL character");
    }
    return files_.OpenSource(filename);
  }

  RecordScan ScanSource(File& file, const Path& filename) {
    FileSource source(file);
    try {
      return ScanRecord(source, LayoutOf<Record>());
    } catch (const RecordError& error) {
      throw RecordError("cannot decode " + DisplayPath(filename) + " as " +
                        LayoutOf<Record>().name + ": " + error.what());
    }
  }

  // The naming rule cannot tell a source that already carries the suffix (or
  // is the bare suffix, or is reached through a link) from its copy; copying
  // then would replace the source and KillTemp would delete it.
  void RefuseCopyOntoSource(const Path& filename, File& source) {
    if (temp_file_ == filename || files_.NameLeadsTo(temp_file_, source)) {
      throw FileError("cannot translate " + DisplayPath(filename) + ": its temporary copy " +
                      DisplayPath(temp_file_) + " would be the source file itself");
    }
  }

  // The copy must hold, in the record's range, the very bytes that were
  // decoded: a source that shrank or changed between the two reads would
  // otherwise give a copy that mixes two files.
  void VerifyCopy(File& copy, const Path& filename, const RecordScan& scan) {
    if (const std::uint64_t copied = copy.Size(); copied < scan.size) {
      throw FileError("cannot translate: the copy " + DisplayPath(temp_file_) + " holds " +
                      std::to_string(copied) + " bytes but the record read from the source is " +
                      std::to_string(scan.size) + " bytes; the source changed meanwhile");
    }
    ContentHash hash;
    std::vector<std::byte> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(scan.size, kVerifyChunk)));
    for (std::uint64_t offset = 0; offset < scan.size;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), scan.size - offset));
      const std::size_t got = copy.ReadAt(offset, std::span(buffer).first(want));
      if (got == 0) break;
      hash.Update(std::span(buffer).first(got));
      offset += got;
    }
    if (hash.Digest() != scan.digest) {
      throw FileError("cannot translate " + DisplayPath(filename) + ": its first " +
                      std::to_string(scan.size) + " bytes changed while it was copied to " +
                      DisplayPath(temp_file_) + "; the source changed meanwhile");
    }
  }

  static constexpr std::uint64_t kVerifyChunk = 256 * 1024;

  // Re-bases the record's dynamic arrays: every array must pass the 16-bit
  // checks, and then only its lower bound changes. Reports through the
  // outcome fields.
  void ZeroIndexes(const RecordScan& scan) noexcept {
    try {
      CheckArrays(scan);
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
    copy_ = {};
    is_temp_alive_ = false;
    SetOutcome(outcome, std::move(description));
  }

  FileSystem& files_;
  Path temp_file_;
  PlacedCopy copy_;
  bool is_temp_alive_ = false;
  Outcome error_ = Outcome::NoError;
  std::string error_description_;
};

using CdtaTranslator = Translator<CdtaTraits>;
using MdtaTranslator = Translator<MdtaTraits>;

}  // namespace vemra
