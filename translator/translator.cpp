#include "translator/translator.hpp"

#include <cstddef>
#include <exception>
#include <span>
#include <utility>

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

namespace vemra {
namespace {

constexpr std::byte kZeroBytes[4] = {};
constexpr std::span<const std::byte> kZeroLowerBound{kZeroBytes};

// The system's calls would stop at a NUL while the temporary name is cut
// from the whole string: the two names would no longer belong together.
void RefuseNul(const Path& filename) {
  if (filename.find(PathChar{0}) != Path::npos) {
    throw FileError("cannot open " + DisplayPath(filename.c_str()) +
                    "...: the file name holds a NUL character");
  }
}

// Before anything is opened: a source spelt as its own copy would be, in
// any case, may be that very file on a volume that ignores case.
void RefuseTemporaryName(const TranslatorKind& kind, const Path& filename) {
  if (HasTemporaryName(filename, kind.suffix)) {
    throw FileError("cannot translate " + DisplayPath(filename) +
                    ": it has the name of a temporary copy (." + DisplayPath(kind.suffix) +
                    ", in any case), which would be the source file itself");
  }
}

RecordScan ScanSource(const TranslatorKind& kind, ByteSource& source, const Path& filename) {
  try {
    return ScanRecord(source, kind.layout);
  } catch (const RecordError& error) {
    throw RecordError(DecodeFailureText(filename, kind.layout, error.what()));
  }
}

}  // namespace

// The source and the directory of its temporary name, both open, and what
// is at that name; a failure that concerns only the copy is deferred.
struct Translator::Opened {
  std::unique_ptr<TargetDirectory> target;
  std::unique_ptr<File> source;
  std::uint64_t size = 0;
};

Translator::Translator(const TranslatorKind& kind, FileSystem& files)
    : kind_(kind), files_(files) {}

bool Translator::Translate(PathView filename) noexcept {
  return Attempt(filename, &Translator::TranslateSteps);
}

bool Translator::TranslateSteps(const Path& path) {
  for (int attempt = 1;; ++attempt) {
    if (const std::optional<bool> done = TranslateOnce(path)) return *done;
    if (attempt == kAttempts) {
      throw FileError("cannot translate " + DisplayPath(path) +
                      ": the source changed while it was read, " + std::to_string(kAttempts) +
                      " times in a row");
    }
  }
}

bool Translator::Check(PathView filename) noexcept {
  return Attempt(filename, &Translator::CheckSteps);
}

bool Translator::CheckSteps(const Path& path) {
  DeferredFailure copy_failure;
  temp_file_ = TempNameFor(path, kind_.suffix);
  const std::unique_ptr<File> source = files_.OpenSource(path);
  const std::uint64_t size = source->Size();
  // Nothing is made, so the temporary name is only looked at, without a
  // handle on its directory.
  copy_failure.Try([&] { RefuseCopyOntoSource(path, files_.LookAt(temp_file_), *source); });
  FileSource reader(*source, size);
  const RecordScan scan = ScanSource(kind_, reader, path);
  copy_failure.Rethrow();
  source->Close();
  const bool rebased = ZeroIndexes(scan);
  temp_file_.clear();
  return rebased;
}

void Translator::KillTemp() noexcept {
  if (copy_ != nullptr) {
    try {
      copy_->Remove();
    } catch (const std::exception& error) {
      Fail(Outcome::kKillTempError, error.what());
      return;
    } catch (...) {
      Fail(Outcome::kKillTempError, "cannot delete " + DisplayPath(temp_file_));
      return;
    }
    DropCopy();
  }
  SetOutcome(Outcome::kNoError, "");
}

// Runs one translation step by step: refused while a copy is live, and
// every failure becomes TranslateError with its text.
bool Translator::Attempt(PathView filename, bool (Translator::*steps)(const Path&)) noexcept {
  if (IsTempAlive()) {
    SetOutcome(Outcome::kTranslateError, kLivingFileRefusal);
    return false;
  }
  try {
    const Path path(filename);
    RefuseNul(path);
    RefuseTemporaryName(kind_, path);
    return (this->*steps)(path);
  } catch (const std::exception& error) {
    Fail(Outcome::kTranslateError, error.what());
  } catch (...) {
    Fail(Outcome::kTranslateError, "translation of " + DisplayPath(filename) + " failed");
  }
  return false;
}

Translator::Opened Translator::Open(const Path& filename, DeferredFailure& copy_failure) {
  Opened opened;
  temp_file_ = TempNameFor(filename, kind_.suffix);
  copy_failure.Try([&] { opened.target = files_.OpenTarget(temp_file_); });
  opened.source = opened.target ? opened.target->OpenSource(filename) : files_.OpenSource(filename);
  opened.size = opened.source->Size();
  copy_failure.Try([&] { RefuseCopyOntoSource(filename, opened.target->Look(), *opened.source); });
  return opened;
}

// One pass of Translate: its result, or nothing when the source changed
// while it was read and the pass must be made again.
std::optional<bool> Translator::TranslateOnce(const Path& filename) {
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
  const RecordScan scan = ScanSource(kind_, reader, filename);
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
  SetOutcome(Outcome::kNoError, "");
  return true;
}

// The naming rule cannot tell a source that already carries the suffix (or
// is the bare suffix, or is reached through a link) from its copy; copying
// then would replace the source and KillTemp would delete it. Anything but
// a file or a link at the name is not replaced either.
void Translator::RefuseCopyOntoSource(const Path& filename, const NameInfo& there, File& source) {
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
bool Translator::ZeroIndexes(const RecordScan& scan) noexcept {
  try {
    CheckArrays(scan);
    SetOutcome(Outcome::kNoError, "");
    return true;
  } catch (const std::exception& error) {
    Fail(Outcome::kZeroIndexesError, error.what());
  } catch (...) {
    Fail(Outcome::kZeroIndexesError, "re-indexing failed");
  }
  return false;
}

void Translator::SetOutcome(Outcome outcome, std::string description) {
  error_ = outcome;
  error_description_ = std::move(description);
}

// The object no longer refers to any copy; one on disk stays there.
void Translator::DropCopy() {
  temp_file_.clear();
  copy_.reset();
}

// A failure: no copy is referred to any more, and the outcome says why.
void Translator::Fail(Outcome outcome, std::string description) {
  DropCopy();
  SetOutcome(outcome, std::move(description));
}

}  // namespace vemra
