#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/file_system.hpp"
#include "records/layout_tables.hpp"
#include "records/record_error.hpp"
#include "translator/change_time.hpp"
#include "translator/decode_failure.hpp"
#include "translator/deferred_failure.hpp"
#include "translator/file_source.hpp"
#include "translator/rebase.hpp"
#include "translator/record_recheck.hpp"
#include "translator/record_scan.hpp"
#include "translator/source_rest.hpp"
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

  // How often a translation starts again when the source changed while it
  // was read, before it gives up.
  static constexpr int kAttempts = 3;

  explicit Translator(FileSystem& files = NativeFileSystem()) : files_(files) {}

  const Path& TempFile() const { return temp_file_; }
  bool IsTempAlive() const { return copy_ != nullptr; }
  Outcome Error() const { return error_; }
  const std::string& ErrorDescription() const { return error_description_; }

  // True exactly when a live copy was made; TempFile() then names it.
  bool Translate(PathView filename) noexcept {
    return Attempt(filename, [&](const Path& path) {
      for (int attempt = 1;; ++attempt) {
        if (const std::optional<bool> done = TranslateOnce(path)) return *done;
        if (attempt == kAttempts) {
          throw FileError("cannot translate " + DisplayPath(path) +
                          ": the source changed while it was read, " + std::to_string(kAttempts) +
                          " times in a row");
        }
      }
    });
  }

  // What Translate would answer for `filename`, found without making a copy:
  // the same reading, naming and re-indexing steps with the same texts, and
  // no file created or changed. Only a failure of the copy itself cannot be
  // foreseen.
  bool Check(PathView filename) noexcept {
    return Attempt(filename, [&](const Path& path) {
      DeferredFailure copy_failure;
      temp_file_ = TempNameFor(path, Traits::kSuffix);
      const std::unique_ptr<File> source = files_.OpenSource(path);
      const std::uint64_t size = source->Size();
      // Nothing is made, so the temporary name is only looked at, without a
      // handle on its directory.
      copy_failure.Try([&] { RefuseCopyOntoSource(path, files_.LookAt(temp_file_), *source); });
      FileSource reader(*source, size);
      const RecordScan scan = ScanSource(reader, path);
      copy_failure.Rethrow();
      source->Close();
      const bool rebased = ZeroIndexes(scan);
      temp_file_.clear();
      return rebased;
    });
  }

  // Deletes the live copy while its name still leads to the file this object
  // made. A copy that no longer exists (deleted, or replaced by another
  // translator's copy) counts as deleted; one that exists elsewhere is left.
  void KillTemp() noexcept {
    if (copy_ != nullptr) {
      try {
        copy_->Remove();
      } catch (const std::exception& error) {
        Fail(Outcome::KillTempError, error.what());
        return;
      } catch (...) {
        Fail(Outcome::KillTempError, "cannot delete " + DisplayPath(temp_file_));
        return;
      }
      DropCopy();
    }
    SetOutcome(Outcome::NoError, "");
  }

 private:
  // Runs one translation step by step: refused while a copy is live, and
  // every failure becomes TranslateError with its text.
  template <class Steps>
  bool Attempt(PathView filename, Steps&& steps) noexcept {
    if (IsTempAlive()) {
      SetOutcome(Outcome::TranslateError, kLivingFileRefusal);
      return false;
    }
    try {
      const Path path(filename);
      RefuseNul(path);
      RefuseTemporaryName(path);
      return steps(path);
    } catch (const std::exception& error) {
      Fail(Outcome::TranslateError, error.what());
    } catch (...) {
      Fail(Outcome::TranslateError, "translation of " + DisplayPath(filename) + " failed");
    }
    return false;
  }

  // The source and the directory of its temporary name, both open, and what
  // is at that name; a failure that concerns only the copy is deferred.
  struct Opened {
    std::unique_ptr<TargetDirectory> target;
    std::unique_ptr<File> source;
    std::uint64_t size = 0;
  };

  Opened Open(const Path& filename, DeferredFailure& copy_failure) {
    Opened opened;
    temp_file_ = TempNameFor(filename, Traits::kSuffix);
    copy_failure.Try([&] { opened.target = files_.OpenTarget(temp_file_); });
    opened.source =
        opened.target ? opened.target->OpenSource(filename) : files_.OpenSource(filename);
    opened.size = opened.source->Size();
    copy_failure.Try(
        [&] { RefuseCopyOntoSource(filename, opened.target->Look(), *opened.source); });
    return opened;
  }

  // One pass of Translate: its result, or nothing when the source changed
  // while it was read and the pass must be made again.
  std::optional<bool> TranslateOnce(const Path& filename) {
    DeferredFailure copy_failure;
    Opened opened = Open(filename, copy_failure);
    File& source = *opened.source;
    // A file changed a moment ago may have a writer between two pieces:
    // the reads that count wait until it has been left alone for a while.
    const SourceRest rest = AwaitRest(files_, source, opened.size);
    if (rest.rewriting) return std::nullopt;
    // The copy is written as the record is read, so that it holds the very
    // bytes that were decoded.
    std::unique_ptr<StagedCopy> copy;
    copy_failure.Try([&] {
      copy = opened.target->Stage(TargetDirectory::Access::kOwnerOnly);
      copy->TakeSourcePermissions();
      copy->Reserve(opened.size);
    });
    FileSource reader(source, opened.size, copy ? &copy->Contents() : nullptr, &copy_failure);
    const RecordScan scan = ScanSource(reader, filename);
    copy_failure.Rethrow();
    // The rest of the file, which is never decoded, is copied by the kernel,
    // up to the size the source had when it was opened.
    copy->CopyFromSource(reader.Read(), opened.size);
    const auto still_holds = [&] {
      return SourceStillHolds(source, copy->Contents(), scan.size, reader.HeldOffset(),
                              reader.Held());
    };
    // As archivers do, a change time that moved since the file was at rest
    // means it was written meanwhile; only a file that grew, an acquisition
    // appending, goes on, judged by its record's bytes alone.
    if (!still_holds()) return std::nullopt;
    const SourceChange change = ChangeSince(source, rest, opened.size);
    if (change == SourceChange::kInPlace) return std::nullopt;
    // Two reads can agree on a mix when a writer between two pieces spans
    // both, and writes through a mapping move no change time: where a
    // writer may be busy (the file grew, changed lately, was never seen at
    // rest, or is held open for writing), the record must still read the
    // same after a pause longer than a writer's.
    if (rest.unsure || change == SourceChange::kGrown ||
        ChangedWithin(rest.changed, files_.Now(), kLately) || source.HeldForWriting()) {
      files_.Pause(kQuietFor);
      if (!still_holds() || ChangeSince(source, rest, opened.size) == SourceChange::kInPlace) {
        return std::nullopt;
      }
    }
    source.Close();

    if (!ZeroIndexes(scan)) {
      // The complete copy, equal to the source, stays at the temporary name.
      reader.WriteHeld({});
      copy->Place();
      temp_file_.clear();
      return false;
    }
    // Lower bounds in the chunk still held go into it before it is written.
    for (const std::uint64_t offset : reader.WriteHeld(LowerBoundsToZero(scan))) {
      copy->Contents().WriteAt(offset, kZeroLowerBound);
    }
    copy_ = copy->Place();
    SetOutcome(Outcome::NoError, "");
    return true;
  }

  static constexpr std::byte kZeroBytes[4] = {};
  static constexpr std::span<const std::byte> kZeroLowerBound{kZeroBytes};

  // The system's calls would stop at a NUL while the temporary name is cut
  // from the whole string: the two names would no longer belong together.
  static void RefuseNul(const Path& filename) {
    if (filename.find(PathChar{0}) != Path::npos) {
      throw FileError("cannot open " + DisplayPath(filename.c_str()) +
                      "...: the file name holds a NUL character");
    }
  }

  // Before anything is opened: a source spelt as its own copy would be, in
  // any case, may be that very file on a volume that ignores case.
  static void RefuseTemporaryName(const Path& filename) {
    if (HasTemporaryName(filename, Traits::kSuffix)) {
      throw FileError("cannot translate " + DisplayPath(filename) +
                      ": it has the name of a temporary copy (." + DisplayPath(Traits::kSuffix) +
                      ", in any case), which would be the source file itself");
    }
  }

  static RecordScan ScanSource(ByteSource& source, const Path& filename) {
    try {
      return ScanRecord(source, LayoutOf<Record>());
    } catch (const RecordError& error) {
      throw RecordError(DecodeFailureText(filename, LayoutOf<Record>(), error.what()));
    }
  }

  // The naming rule cannot tell a source that already carries the suffix (or
  // is the bare suffix, or is reached through a link) from its copy; copying
  // then would replace the source and KillTemp would delete it. Anything but
  // a file or a link at the name is not replaced either.
  void RefuseCopyOntoSource(const Path& filename, const NameInfo& there, File& source) {
    // The source's identity only when there is something to compare it with.
    const auto is_source = [&] {
      const FileIdentity identity = source.Identity();
      return there.itself == identity || there.leads == identity;
    };
    if (temp_file_ == filename || (there.kind != NameInfo::Kind::kNothing && is_source())) {
      throw FileError("cannot translate " + DisplayPath(filename) + ": its temporary copy " +
                      DisplayPath(temp_file_) + " would be the source file itself");
    }
    RefuseUnlessReplaceable(there, temp_file_);
  }

  // Re-bases the record's dynamic arrays: every array must pass the 16-bit
  // checks, and then only its lower bound changes. True when they all pass;
  // otherwise the outcome says why.
  bool ZeroIndexes(const RecordScan& scan) noexcept {
    try {
      CheckArrays(scan);
      SetOutcome(Outcome::NoError, "");
      return true;
    } catch (const std::exception& error) {
      Fail(Outcome::ZeroIndexesError, error.what());
    } catch (...) {
      Fail(Outcome::ZeroIndexesError, "re-indexing failed");
    }
    return false;
  }

  void SetOutcome(Outcome outcome, std::string description) {
    error_ = outcome;
    error_description_ = std::move(description);
  }

  // The object no longer refers to any copy; one on disk stays there.
  void DropCopy() {
    temp_file_.clear();
    copy_.reset();
  }

  // A failure: no copy is referred to any more, and the outcome says why.
  void Fail(Outcome outcome, std::string description) {
    DropCopy();
    SetOutcome(outcome, std::move(description));
  }

  FileSystem& files_;
  Path temp_file_;
  std::unique_ptr<PlacedCopy> copy_;
  Outcome error_ = Outcome::NoError;
  std::string error_description_;
};

using CdtaTranslator = Translator<CdtaTraits>;
using MdtaTranslator = Translator<MdtaTraits>;

}  // namespace vemra
