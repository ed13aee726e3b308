/*
 * Hashes a namespace GUID and a run of bytes with a local SHA-1 and builds a new GUID from the
 * first 16 of the 20 digest bytes. The namespace's fields are laid out high byte first, followed
 * by the name, and the digest is read back in the same order. Six bits are then overwritten with
 * the version and variant marks. No state survives a call, so the result depends on the two
 * arguments alone.
 */
#include "component/generator/name_based_guid.hpp"

#include <array>
#include <bit>
#include <vector>

namespace vemra::component {
namespace {

// SHA-1 (FIPS 180-4); only GUIDs are made from it, no secret depends on it.
std::array<std::uint8_t, 20> Sha1(std::span<const std::uint8_t> data) {
  std::array<std::uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<std::uint8_t> message(data.begin(), data.end());
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  // The padding leaves exactly 8 bytes for the bit length at the end of a 64-byte block. A 21-byte
  // input gets 0x80, 34 zeros and the length, 64 bytes in all; a 56-byte input spills into a
  // second block.
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int shift = 56; shift >= 0; shift -= 8) {
    message.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 80> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      w[i] = static_cast<std::uint32_t>(message[block + 4 * i]) << 24 |
             static_cast<std::uint32_t>(message[block + 4 * i + 1]) << 16 |
             static_cast<std::uint32_t>(message[block + 4 * i + 2]) << 8 |
             static_cast<std::uint32_t>(message[block + 4 * i + 3]);
    }
    for (std::size_t i = 16; i < 80; ++i) {
      w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (std::size_t i = 0; i < 80; ++i) {
      std::uint32_t f = 0;
      std::uint32_t k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Computed before the shifts below, because it needs the old values of a and e.
      const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> digest{};
  for (std::size_t i = 0; i < 20; ++i) {
    digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

}  // namespace

Guid NameBasedGuid(const Guid& name_space, std::span<const std::uint8_t> name) {
  std::vector<std::uint8_t> input;
  // Shifting makes the byte order the same on any host; copying the struct's memory would not.
  for (int shift = 24; shift >= 0; shift -= 8) {
    input.push_back(static_cast<std::uint8_t>(name_space.data1 >> shift));
  }
  input.push_back(static_cast<std::uint8_t>(name_space.data2 >> 8));
  input.push_back(static_cast<std::uint8_t>(name_space.data2));
  input.push_back(static_cast<std::uint8_t>(name_space.data3 >> 8));
  input.push_back(static_cast<std::uint8_t>(name_space.data3));
  input.insert(input.end(), name_space.data4.begin(), name_space.data4.end());
  input.insert(input.end(), name.begin(), name.end());
  const std::array<std::uint8_t, 20> digest = Sha1(input);
  Guid guid;
  guid.data1 = static_cast<std::uint32_t>(digest[0]) << 24 |
               static_cast<std::uint32_t>(digest[1]) << 16 |
               static_cast<std::uint32_t>(digest[2]) << 8 | digest[3];
  guid.data2 = static_cast<std::uint16_t>(digest[4] << 8 | digest[5]);
  // The top four bits become version 5: digest bytes 0xAB and 0xCD give 0xABCD, then 0x0BCD, then
  // 0x5BCD.
  guid.data3 = static_cast<std::uint16_t>(((digest[6] << 8 | digest[7]) & 0x0FFF) | 0x5000);
  // The top two bits become binary 10, the variant, so 0xFF turns into 0xBF.
  guid.data4[0] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  for (std::size_t i = 1; i < 8; ++i) guid.data4[i] = digest[8 + i];
  return guid;
}

}  // namespace vemra::component
