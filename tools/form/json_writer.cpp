#include "tools/form/json_writer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/wide_text.hpp"

namespace vemra::tool {
namespace {

// Bytes that go into a JSON string as they are: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x20; byte < 0x7F; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

bool IsPlain(char byte) { return kPlain[static_cast<unsigned char>(byte)]; }

// Whether all eight bytes of `word` are plain, tested at once. With the
// high bits cleared no byte carries into the next: a byte is at least 0x20
// when adding 0x60 sets its high bit, DEL when adding 1 does, and equal to
// a quote or backslash when it XORs to 0 and adding 0x7F leaves it clear.
[[gnu::always_inline]] inline bool AllPlain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = kOnes * 0x80;
  const std::uint64_t low = word & ~kHighs;
  const std::uint64_t bad = ~(low + kOnes * 0x60) | (low + kOnes) |
                            ~((low ^ (kOnes * '"')) + kOnes * 0x7F) |
                            ~((low ^ (kOnes * '\\')) + kOnes * 0x7F);
  return ((word | bad) & kHighs) == 0;
}

// The most that one character, or one byte that is not part of one, takes
// in a JSON string: "\u00XX".
constexpr std::size_t kMostPerCharacter = 6;

// A string of at most 16 bytes that needs no escaping, quoted at `to`, which
// has room for 18 bytes; false, with nothing written that counts, when it
// needs escaping. Tested and copied in two words that may overlap, since
// most keys and values are this short.
[[gnu::always_inline]] inline bool PutShortPlain(std::string_view text, char* to) {
  const std::size_t size = text.size();
  const char* from = text.data();
  to[0] = '"';
  if (size >= 8) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    if (!AllPlain(head) || !AllPlain(tail)) return false;
    std::memcpy(to + 1, &head, 8);
    std::memcpy(to + 1 + size - 8, &tail, 8);
  } else if (size >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    if (!AllPlain(head | std::uint64_t{tail} << 32)) return false;
    std::memcpy(to + 1, &head, 4);
    std::memcpy(to + 1 + size - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) {
      if (!IsPlain(from[i])) return false;
      to[1 + i] = from[i];
    }
  }
  to[1 + size] = '"';
  return true;
}

}  // namespace

// Any string, written straight into the output's buffer: a call per piece
// would cost more than the bytes.
[[gnu::noinline]] static void AppendEscapedJsonString(OutputBuffer& out, std::string_view utf8) {
  const char* at = utf8.data();
  const char* const end = at + utf8.size();
  char* to = out.Room(kMostPerCharacter + 1);
  const char* room_end = out.RoomEnd();
  *to++ = '"';
  while (at != end) {
    if (static_cast<std::size_t>(room_end - to) < kMostPerCharacter + 1) {
      out.Commit(to);
      to = out.Room(kMostPerCharacter + 1);
      room_end = out.RoomEnd();
    }
    // A run that needs no escaping goes as it is, as far as there is room.
    const std::size_t room = static_cast<std::size_t>(room_end - to) - kMostPerCharacter;
    const char* const run_end = static_cast<std::size_t>(end - at) < room ? end : at + room;
    while (run_end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      if (!AllPlain(word)) break;
      std::memcpy(to, &word, sizeof word);
      at += sizeof word;
      to += sizeof word;
    }
    while (at != run_end && IsPlain(*at)) *to++ = *at++;
    if (at == run_end) continue;
    std::size_t next = static_cast<std::size_t>(at - utf8.data());
    const std::optional<char32_t> c = NextUtf8(utf8, next);
    const char* const after = utf8.data() + next;
    const auto put = [&](std::string_view text) {
      std::memcpy(to, text.data(), text.size());
      to += text.size();
    };
    if (!c) {
      put("\xEF\xBF\xBD");  // U+FFFD
      ++at;
      continue;
    }
    switch (*c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\n': put("\\n"); break;
      case '\r': put("\\r"); break;
      case '\t': put("\\t"); break;
      case '\b': put("\\b"); break;
      case '\f': put("\\f"); break;
      default:
        // C0 and C1 controls and DEL, which a terminal would not show.
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          constexpr char kHex[] = "0123456789ABCDEF";
          const char escape[6] = {'\\', 'u', '0', '0', kHex[(*c >> 4) & 0xF], kHex[*c & 0xF]};
          put(std::string_view(escape, sizeof escape));
        } else {
          put(std::string_view(at, static_cast<std::size_t>(after - at)));
        }
    }
    at = after;
  }
  if (to == room_end) {
    out.Commit(to);
    to = out.Room(1);
  }
  *to++ = '"';
  out.Commit(to);
}

// Most keys and values are short and need no escaping: those take the
// short way, kept small enough to be inlined into its callers.
void AppendJsonString(OutputBuffer& out, std::string_view utf8) {
  if (utf8.size() <= 16) {
    char* const to = out.Room(18);
    if (PutShortPlain(utf8, to)) {
      out.Commit(to + utf8.size() + 2);
      return;
    }
  }
  AppendEscapedJsonString(out, utf8);
}

void JsonWriter::NewLine(std::size_t depth) {
  const std::size_t size = 1 + 2 * depth;
  if (size > OutputBuffer::kCapacity) {  // nesting no record has
    out_.Append('\n');
    out_.Append(2 * depth, ' ');
    return;
  }
  char* const to = out_.Room(size);
  to[0] = '\n';
  std::memset(to + 1, ' ', size - 1);
  out_.Commit(to + size);
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.members++ != 0) {
    if (level.block) {
      out_.Append(',');
    } else {
      out_.Append(", ");
    }
  }
  if (level.block) NewLine(levels_.size());
}

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  after_key_ = true;
  if (name.size() <= 16) {
    char* const to = out_.Room(20);
    if (PutShortPlain(name, to)) {
      to[name.size() + 2] = ':';
      to[name.size() + 3] = ' ';
      out_.Commit(to + name.size() + 4);
      return;
    }
  }
  AppendEscapedJsonString(out_, name);
  out_.Append(": ");
}

void JsonWriter::Open(char bracket, Style style, bool object) {
  BeforeValue();
  out_.Append(bracket);
  // Inside an inline container everything stays on its line.
  const bool block =
      !compact_ && style == Style::kBlock && (levels_.empty() || levels_.back().block);
  levels_.push_back({object, block});
}

void JsonWriter::Close(char bracket) {
  const Level level = levels_.back();
  levels_.pop_back();
  if (level.block && level.members != 0) NewLine(levels_.size());
  out_.Append(bracket);
  if (levels_.empty() && !compact_) out_.Append('\n');
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendJsonString(out_, utf8);
}

void JsonWriter::Number(std::string_view text) {
  BeforeValue();
  out_.Append(text);
}

void JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  char* const to = out_.Room(24);
  out_.Commit(std::to_chars(to, to + 24, value).ptr);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_.Append(value ? std::string_view("true") : "false");
}

}  // namespace vemra::tool
