#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace vemra {

static_assert(std::endian::native == std::endian::little,
              "fixed-width fields are moved as their little-endian bytes");

// A text holds the exact bytes it was read with, in whatever 8-bit code page
// wrote the file; nothing here decodes it.
using Text = std::string;

// Floats and dates are kept as their bit patterns, never as float or double:
// on x87 a signalling NaN loaded into a register comes back quietened, and a
// data file must come back bit for bit.
struct Float32 {
  std::uint32_t bits = 0;

  static Float32 From(float value) { return {std::bit_cast<std::uint32_t>(value)}; }
  float Value() const { return std::bit_cast<float>(bits); }
  friend bool operator==(const Float32&, const Float32&) = default;
};

// Automation date: days since 30 December 1899, time of day in the fraction.
struct Date {
  std::uint64_t bits = 0;

  static Date From(double value) { return {std::bit_cast<std::uint64_t>(value)}; }
  double Value() const { return std::bit_cast<double>(bits); }
  friend bool operator==(const Date&, const Date&) = default;
};

static_assert(sizeof(Float32) == 4 && sizeof(Date) == 8);

}  // namespace vemra
