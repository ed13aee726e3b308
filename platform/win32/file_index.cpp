#include "platform/win32/file_index.hpp"

#include <winternl.h>

#include "platform/win32/ntdll.hpp"

namespace vemra {

namespace {

using NtQueryInformationFileCall = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                FILE_INFORMATION_CLASS);

// Looked up when the module loads, not on first use: nothing per thread.
const NtQueryInformationFileCall nt_query_information_file =
    NtdllCall<NtQueryInformationFileCall>("NtQueryInformationFile");

// FILE_INTERNAL_INFORMATION and its class, which winternl.h leaves out.
constexpr auto kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
struct FileInternalInformation {
  LARGE_INTEGER index_number;
};

}  // namespace

std::optional<std::uint64_t> FileIndexOf(HANDLE file) {
  if (nt_query_information_file == nullptr) return std::nullopt;
  FileInternalInformation info{};
  IO_STATUS_BLOCK status{};
  if (nt_query_information_file(file, &status, &info, sizeof info, kFileInternalInformation) < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.index_number.QuadPart);
}

}  // namespace vemra
