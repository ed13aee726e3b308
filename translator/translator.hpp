#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.hpp"
#include "platform/path.hpp"
#include "translator/outcome.hpp"
#include "translator/translator_kind.hpp"

namespace vemra {

class DeferredFailure;
struct RecordScan;

// The one fixed message of the system.
inline constexpr const char* kLivingFileRefusal = "Translator already has living file";

// Copies a data file beside itself, re-bases the dynamic arrays of its leading
// record to start at 0 in the copy, and later deletes the copy. No failure
// escapes a member: each leaves an outcome in Error() and ErrorDescription().
// The COM classes CdtaTranslator and MdtaTranslator are this class of the
// kinds kCdtaKind and kMdtaKind.
class Translator {
 public:
  // How often a translation starts again when the source changed while it
  // was read, before it gives up.
  static constexpr int kAttempts = 3;

  // `kind` outlives the translator (it is one of the kinds' constants).
  explicit Translator(const TranslatorKind& kind, FileSystem& files = NativeFileSystem());
  Translator(TranslatorKind&&, FileSystem& = NativeFileSystem()) = delete;

  const TranslatorKind& Kind() const { return kind_; }
  const Path& TempFile() const { return temp_file_; }
  bool IsTempAlive() const { return copy_ != nullptr; }
  Outcome Error() const { return error_; }
  // Error() as hosts see it: CdtaError or MdtaError, by the kind.
  std::int32_t ErrorCode() const { return OutcomeCode(kind_, error_); }
  const std::string& ErrorDescription() const { return error_description_; }

  // True exactly when a live copy was made; TempFile() then names it.
  bool Translate(PathView filename) noexcept;

  // What Translate would answer for `filename`, found without making a copy:
  // the same reading, naming and re-indexing steps with the same texts, and
  // no file created or changed. Only a failure of the copy itself cannot be
  // foreseen.
  bool Check(PathView filename) noexcept;

  // Deletes the live copy while its name still leads to the file this object
  // made. A copy that no longer exists (deleted, or replaced by another
  // translator's copy) counts as deleted; one that exists elsewhere is left.
  void KillTemp() noexcept;

 private:
  struct Opened;

  bool Attempt(PathView filename, bool (Translator::*steps)(const Path&)) noexcept;
  bool TranslateSteps(const Path& path);
  bool CheckSteps(const Path& path);
  Opened Open(const Path& filename, DeferredFailure& copy_failure);
  std::optional<bool> TranslateOnce(const Path& filename);
  void RefuseCopyOntoSource(const Path& filename, const NameInfo& there, File& source);
  bool ZeroIndexes(const RecordScan& scan) noexcept;
  void SetOutcome(Outcome outcome, std::string description);
  void DropCopy();
  void Fail(Outcome outcome, std::string description);

  const TranslatorKind& kind_;
  FileSystem& files_;
  Path temp_file_;
  std::unique_ptr<PlacedCopy> copy_;
  Outcome error_ = Outcome::kNoError;
  std::string error_description_;
};

}  // namespace vemra
