#pragma once

#include <streambuf>

#include "records/byte_stream.hpp"

namespace vemra::tool {

// A stream buffer that reads a ByteSource chunk by chunk, so that a parser
// taking a std::istream never needs the whole input at once.
class SourceStreamBuf final : public std::streambuf {
 public:
  explicit SourceStreamBuf(ByteSource& source) : source_(source) {}

 protected:
  int_type underflow() override {
    const std::span<const std::byte> chunk = source_.Next();
    if (chunk.empty()) return traits_type::eof();
    // The view stays valid until the next Next(); the stream only reads it.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(chunk.data()));
    setg(begin, begin, begin + chunk.size());
    return traits_type::to_int_type(*begin);
  }

 private:
  ByteSource& source_;
};

}  // namespace vemra::tool
