#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vemra {

// A 64-bit digest of a byte stream that does not depend on how the stream is
// cut into pieces: it tells whether two reads of a file's first bytes saw the
// same bytes. Four independent lanes over 32-byte stripes keep it near the
// speed of reading memory; not meant to resist a deliberate collision.
class ContentHash {
 public:
  void Update(std::span<const std::byte> bytes) {
    length_ += bytes.size();
    if (held_ != 0) {
      const std::size_t part = std::min(bytes.size(), kStripe - held_);
      std::memcpy(pending_.data() + held_, bytes.data(), part);
      held_ += part;
      bytes = bytes.subspan(part);
      if (held_ < kStripe) return;
      Stripe(pending_.data());
      held_ = 0;
    }
    while (bytes.size() >= kStripe) {
      Stripe(bytes.data());
      bytes = bytes.subspan(kStripe);
    }
    std::memcpy(pending_.data(), bytes.data(), bytes.size());
    held_ = bytes.size();
  }

  std::uint64_t Digest() const {
    std::uint64_t h = length_ * kPrime1;
    for (std::uint64_t lane : lanes_) h = Mix(h ^ Round(0, lane));
    std::uint64_t tail[4] = {};
    std::memcpy(tail, pending_.data(), held_);
    for (std::uint64_t word : tail) h = Mix(h ^ Round(0, word));
    return Mix(h);
  }

 private:
  static constexpr std::size_t kStripe = 32;
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

  static std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
    return std::rotl(lane + word * kPrime2, 31) * kPrime1;
  }
  static std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime1;
    return h ^ (h >> 32);
  }

  void Stripe(const std::byte* at) {
    for (std::size_t i = 0; i < 4; ++i) {
      std::uint64_t word;
      std::memcpy(&word, at + 8 * i, sizeof word);
      lanes_[i] = Round(lanes_[i], word);
    }
  }

  std::array<std::uint64_t, 4> lanes_{1, 2, 3, 4};
  std::array<std::byte, kStripe> pending_{};
  std::size_t held_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace vemra
