#pragma once

#include <sstream>
#include <string>

#include "support/fixtures.hpp"
#include "tools/form/json_view.hpp"
#include "tools/form/record_builder.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

// A record's bytes shown as JSON or as a tree, and built back from JSON:
// shared by the tests of the views and of the builder.
namespace vemra::test {

inline const tool::CodePage& Page(std::uint32_t number) { return *tool::CodePage::Find(number); }

inline std::string JsonOf(const Bytes& bytes, const RecordLayout& layout,
                          const tool::CodePage& page = tool::CodePage::Default()) {
  MemorySource source(bytes);
  tool::StringOutput out;
  tool::WriteJsonView(source, layout, page, out);
  return out.Text();
}

inline std::string TreeOf(const Bytes& bytes, const RecordLayout& layout,
                          const tool::CodePage& page = tool::CodePage::Default()) {
  MemorySource source(bytes);
  tool::StringOutput out;
  tool::WriteTreeView(source, layout, page, out);
  return out.Text();
}

template <class Record>
Bytes Build(const std::string& json) {
  std::istringstream in(json);
  tool::StringOutput out;
  tool::BuildRecord(in, LayoutOf<Record>(), out);
  const std::string& bytes = out.Text();
  return Bytes(reinterpret_cast<const std::byte*>(bytes.data()),
               reinterpret_cast<const std::byte*>(bytes.data() + bytes.size()));
}

// The environment record of the worked example: a two-byte name, the date
// 1.5, one label and one unit, each in an array from 1.
inline const Bytes kWorkedExample = Hex({
    0x02, 0x00, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x78, 0x02, 0x00, 0x00, 0x00, 0x0A,
    0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x67, 0x01, 0x00,
});

}  // namespace vemra::test
