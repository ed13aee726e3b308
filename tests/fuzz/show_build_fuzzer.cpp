// `vemra show --json` then `vemra build` on arbitrary bytes.
//
// Input: one control byte, then the file. Bit 0 of the control byte picks the
// record type (0 ExpConfig, 1 MdtaHeader); the other seven bits pick the code
// page the texts are decoded with (modulo the number of code pages).
//
// Every input that decodes must satisfy:
// - its JSON form builds back to a record that encodes to exactly the bytes
//   the record was read from, whatever the texts' bytes, floats and dates,
//   and so does the same JSON with its members sorted by name;
// - the tree view walks it to the same size.
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "records/record_error.hpp"
#include "tools/form/json_view.hpp"
#include "tools/form/record_builder.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

namespace vemra::fuzz {
namespace {

template <class Record>
void Check(const std::byte* data, std::size_t size, const tool::CodePage& page) {
  const RecordLayout& layout = LayoutOf<Record>();
  tool::StringOutput json;
  std::uint64_t consumed = 0;
  try {
    MemorySource source({data, size});
    consumed = tool::WriteJsonView(source, layout, page, json);
  } catch (const RecordError&) {
    return;  // the reader's own target holds its failures to account
  }
  tool::StringOutput out;
  try {
    std::istringstream in(json.Text());
    tool::BuildRecord(in, layout, out);
  } catch (const std::exception& error) {
    VEMRA_FUZZ_CHECK(false, "build refused what show wrote, code page %u: %s\n%s",
                     static_cast<unsigned>(page.Number()), error.what(), json.Text().c_str());
  }
  const std::string& built = out.Text();
  // Members sorted by name, as `jq -S` writes them: held until their turn,
  // the same bytes.
  tool::StringOutput sorted_out;
  try {
    std::istringstream in(nlohmann::json::parse(json.Text()).dump());
    tool::BuildRecord(in, layout, sorted_out);
  } catch (const std::exception& error) {
    VEMRA_FUZZ_CHECK(false, "build refused the sorted JSON, code page %u: %s",
                     static_cast<unsigned>(page.Number()), error.what());
  }
  VEMRA_FUZZ_CHECK(sorted_out.Text() == built, "sorted members built other bytes");
  VEMRA_FUZZ_CHECK(built.size() == consumed && std::memcmp(built.data(), data, consumed) == 0,
                   "show then build gave %zu bytes, not the %llu bytes read, code page %u",
                   built.size(), static_cast<unsigned long long>(consumed),
                   static_cast<unsigned>(page.Number()));

  tool::StringOutput tree;
  MemorySource again({data, size});
  VEMRA_FUZZ_CHECK(tool::WriteTreeView(again, layout, page, tree) == consumed,
                   "the tree walked another size");
}

}  // namespace
}  // namespace vemra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto pages = vemra::tool::CodePage::All();
  const vemra::tool::CodePage& page = pages[(data[0] >> 1) % pages.size()];
  const auto* bytes = reinterpret_cast<const std::byte*>(data + 1);
  if ((data[0] & 1) == 0) {
    vemra::fuzz::Check<vemra::ExpConfig>(bytes, size - 1, page);
  } else {
    vemra::fuzz::Check<vemra::MdtaHeader>(bytes, size - 1, page);
  }
  return 0;
}
