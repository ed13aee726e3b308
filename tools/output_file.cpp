/*
 * Writes all the bytes to a staged copy and only then places it, so an exception while writing
 * leaves before the target's name is touched.
 */
#include "tools/output_file.hpp"

#include <memory>

#include "platform/file_system.hpp"

namespace vemra::tool {

void WriteNewFile(const Path& target, std::span<const std::byte> bytes) {
  std::unique_ptr<TargetDirectory> directory = NativeFileSystem().OpenTarget(target);
  RefuseUnlessReplaceable(directory->Look(), target);
  std::unique_ptr<StagedCopy> file = directory->Stage(TargetDirectory::Access::kNewFile);
  file->Contents().WriteAt(0, bytes);
  file->Place();
}

}  // namespace vemra::tool
