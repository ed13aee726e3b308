/*
 * Converts between a file's bytes and UTF-8 text under a single-byte code page or UTF-8 itself.
 * The pages are built once into one sorted list, and both Find overloads and All hand out pointers
 * into it. A null table marks UTF-8, which the conversions test for before they look up a table.
 * Decode stops at a byte without a character, while DecodeEscaped writes it as an escape that
 * EncodeEscaped turns back into the same byte.
 */
#include "tools/text/code_page.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/wide_text.hpp"

namespace vemra::tool {
namespace {

std::vector<CodePage> MakeAll() {
  std::vector<CodePage> all;
  for (const SingleByteTable& table : kSingleByteCodePages) {
    // The page keeps the table's address, not a copy, so `table` has to stay a reference into
    // kSingleByteCodePages.
    all.emplace_back(table.number, table.name, &table);
  }
  all.emplace_back(CodePage::kUtf8, "utf-8", nullptr);
  std::sort(all.begin(), all.end(),
            [](const CodePage& a, const CodePage& b) { return a.Number() < b.Number(); });
  return all;
}

const std::vector<CodePage>& AllCodePages() {
  // Built on first use and never changed afterwards, so pointers and spans into it stay valid.
  static const std::vector<CodePage> all = MakeAll();
  return all;
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

std::string Describe(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  std::string out = text;
  // Characters below 0x20 and 0x7F are given by number alone: 0x0A is "U+000A", but 0x41 is
  // "U+0041 (A)".
  if (c >= 0x20 && c != 0x7F) {
    out += " (";
    AppendUtf8(out, c);
    out += ')';
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CodePage::CodePage(std::uint32_t number, const char* name, const SingleByteTable* table)
    : number_(number), name_(name), table_(table) {}

std::span<const CodePage> CodePage::All() { return AllCodePages(); }

const CodePage* CodePage::Find(std::uint32_t number) {
  for (const CodePage& page : AllCodePages()) {
    if (page.Number() == number) return &page;
  }
  return nullptr;
}

const CodePage* CodePage::Find(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Both prefixes are cut, so "windows-1252" and "CP1252" come down to "1252" and are found by
  // number.
  for (const std::string_view prefix : {"windows-", "cp"}) {
    if (lower.starts_with(prefix)) lower.erase(0, prefix.size());
  }
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(lower.data(), lower.data() + lower.size(), number);
  // Digits must fill the whole rest; anything else, an overflowing number too, is compared with
  // the names.
  if (error == std::errc() && end == lower.data() + lower.size()) return Find(number);
  for (const CodePage& page : AllCodePages()) {
    if (lower == page.Name()) return &page;
  }
  return nullptr;
}

// Needs a table for characters from 0x80 up: EncodeEscaped deals with UTF-8 before it calls this.
bool CodePage::ByteOf(char32_t c, unsigned char& byte) const {
  if (c < 0x80) {
    byte = static_cast<unsigned char>(c);
    return true;
  }
  // A search of the 128 characters of the upper half: only writing a record
  // asks, and nothing is built for it when the tool starts.
  const auto found = std::find(table_->upper.begin(), table_->upper.end(), c);
  if (found == table_->upper.end()) return false;
  // Index 0 of the table is byte 0x80, so a match at index 5 gives 0x85.
  byte = static_cast<unsigned char>(0x80 + (found - table_->upper.begin()));
  return true;
}

bool CodePage::Decode(std::span<const std::byte> bytes, std::string& out) const {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (table_ == nullptr) {
    // UTF-8 is checked to its end before the append, so a failure here leaves `out` as it was.
    for (std::size_t at = 0; at < text.size();) {
      if (!NextUtf8(text, at)) return false;
    }
    out += text;
    return true;
  }
  for (std::size_t at = 0; at < text.size();) {
    // ASCII is the same in every code page: a run of it goes in one piece.
    std::size_t run = at;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.substr(at, run - at));
    if (run == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[run]);
    const char32_t c = CharOf(byte);
    // The run above took every byte below 0x80, so 0 cannot be the NUL character here.
    if (c == 0) return false;
    AppendUtf8(out, c);
    at = run + 1;
  }
  return true;
}

void CodePage::DecodeEscaped(std::span<const std::byte> bytes, std::string& out) const {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\') {
      out += "\\\\";
      ++at;
      continue;
    }
    if (table_ == nullptr) {
      const std::size_t start = at;
      if (NextUtf8(text, at)) {
        out.append(text.substr(start, at - start));
      } else {
        AppendEscapedByte(out, byte);
        ++at;
      }
      continue;
    }
    const char32_t c = CharOf(byte);
    // Byte 0 is the ASCII NUL and stands for itself; only from 0x80 up does 0 mean no character.
    if (c == 0 && byte != 0) {
      AppendEscapedByte(out, byte);
    } else {
      AppendUtf8(out, c);
    }
    ++at;
  }
}

void CodePage::EncodeEscaped(std::string_view escaped, std::string& out) const {
  for (std::size_t at = 0; at < escaped.size();) {
    if (escaped[at] == '\\') {
      if (at + 1 < escaped.size() && escaped[at + 1] == '\\') {
        out += '\\';
        at += 2;
        continue;
      }
      // Both digits must lie inside the text, so "\x8" at its end is malformed; `low` is read only
      // once `high` is valid.
      const int high =
          at + 3 < escaped.size() && escaped[at + 1] == 'x' ? HexDigit(escaped[at + 2]) : -1;
      const int low = high >= 0 ? HexDigit(escaped[at + 3]) : -1;
      if (low < 0) {
        throw TextError("a backslash at character " + std::to_string(at) +
                        " must be followed by a second backslash or by x and two hex digits");
      }
      // "\x81" gives 8 * 16 + 1 = 129, the byte 0x81, written without asking the code page.
      out += static_cast<char>(high * 16 + low);
      at += 4;
      continue;
    }
    const std::size_t start = at;
    const std::optional<char32_t> c = NextUtf8(escaped, at);
    if (!c) throw TextError("the text is not UTF-8");
    if (table_ == nullptr) {
      out.append(escaped.substr(start, at - start));
      continue;
    }
    unsigned char byte = 0;
    if (!ByteOf(*c, byte)) {
      throw TextError("the character " + Describe(*c) + " cannot be written in code page " +
                      std::to_string(number_) + " (" + name_ + ")");
    }
    out += static_cast<char>(byte);
  }
}

}  // namespace vemra::tool
