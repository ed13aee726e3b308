#pragma once

#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "records/layout_tables.hpp"
#include "records/record_error.hpp"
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
    return Attempt(filename, [&] {
      std::unique_ptr<File> source = OpenSource(filename);
      temp_file_ = TempNameFor(filename, Traits::kSuffix);
      // The copy is written as the record is read, so that it holds the very
      // bytes that were decoded. A copy that cannot be made is reported only
      // once the record is known to decode, as when copying came after it.
      std::exception_ptr copy_failure;
      std::unique_ptr<StagedCopy> copy;
      try {
        RefuseCopyOntoSource(filename, *source);
        copy = files_.CreateCopy(*source, temp_file_);
      } catch (const std::exception&) {
        copy_failure = std::current_exception();
      }
      FileSource reader(*source, copy ? &copy->Contents() : nullptr);
      const RecordScan scan = ScanSource(reader, filename);
      if (copy_failure) std::rethrow_exception(copy_failure);
      reader.ThrowCopyFailure();
      // The rest of the file, which is never decoded, is copied by the kernel.
      copy->CopyFrom(*source, reader.Copied());
      source->Close();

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
    });
  }

  // What Translate would answer for `filename`, found without making a copy:
  // the same reading, naming and re-indexing steps with the same texts, and
  // no file created or changed. Only a failure of the copy itself cannot be
  // foreseen.
  bool Check(const Path& filename) noexcept {
    return Attempt(filename, [&] {
      std::unique_ptr<File> source = OpenSource(filename);
      FileSource reader(*source);
      const RecordScan scan = ScanSource(reader, filename);
      temp_file_ = TempNameFor(filename, Traits::kSuffix);
      RefuseCopyOntoSource(filename, *source);
      files_.RefuseUnlessReplaceable(temp_file_);
      source->Close();
      ZeroIndexes(scan);
      temp_file_.clear();
      return error_ == Outcome::NoError;
    });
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
  // Runs one translation step by step: refused while a copy is live, and
  // every failure becomes TranslateError with its text.
  template <class Steps>
  bool Attempt(const Path& filename, Steps&& steps) noexcept {
    if (is_temp_alive_) {
      SetOutcome(Outcome::TranslateError, kLivingFileRefusal);
      return false;
    }
    try {
      return steps();
    } catch (const std::exception& error) {
      Forget(Outcome::TranslateError, error.what());
    } catch (...) {
      Forget(Outcome::TranslateError, "translation of " + DisplayPath(filename) + " failed");
    }
    return false;
  }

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

  static RecordScan ScanSource(ByteSource& source, const Path& filename) {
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
