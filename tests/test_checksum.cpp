/*
 * Checks the CRC-16/X-25 calculation and the byte image it runs over. The checksum must match a
 * known value and a separate bit-by-bit calculation. The image is checked at its block borders:
 * curves from 0, ranges from 7680, count byte at 7808, coefficient from 7809.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "protocol/checksum.h"

using namespace zorv;

namespace {

TEST(Checksum, CheckValue) {
  const char text[] = "123456789";
  // Length 9 leaves out the string's terminating zero, which would change the result.
  EXPECT_EQ(CalcCrc16(reinterpret_cast<const std::uint8_t*>(text), 9), std::uint16_t(0x906E));
}

// A table-free X-25 written the usual way; ours keeps the register in two halves and must agree.
TEST(Checksum, AgreesWithReference) {
  auto reference = [](const std::uint8_t* d, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= d[i];
      // Bits go in lowest first, so the register shifts right and 0x8408 is 0x1021 bit-reversed.
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return static_cast<std::uint16_t>(~crc);
  };
  // The fixed seed repeats the same bytes on each run.
  std::mt19937 rng(42);
  for (int n : {1, 2, 3, 31, 256, 7811}) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(CalcCrc16(data.data(), data.size()), reference(data.data(), data.size())) << n;
  }
}

TEST(Checksum, ResetPatternImage) {
  CurvesBlock curves{};
  RangeBytes ranges{};
  for (int i = 0; i < 128; ++i) ranges[i] = static_cast<std::uint8_t>(i);
  const ChecksumImage image = BuildChecksumImage(curves, ranges, 128, 0);
  EXPECT_EQ(image.size(), std::size_t(7811));
  EXPECT_EQ(image[7680 + 5], 5);
  EXPECT_EQ(image[7808], 128);
  EXPECT_EQ(CalcCrc16(image.data(), image.size()), std::uint16_t(0xC9EC));
}

// For example 258 is 0x0102, so low is 0x02 and high is 0x01.
struct Layout {
  int coefficient;
  int low;
  int high;
};

class ImageLayout : public testing::TestWithParam<Layout> {};
TEST_P(ImageLayout, CoefficientLowThenHigh) {
  CurvesBlock curves{};
  // Marks at the blocks' edges reveal a shift of even one byte.
  curves[0] = 0xAA;
  curves[7679] = 0xBB;
  RangeBytes ranges{};
  ranges[127] = 0xCC;
  const ChecksumImage image = BuildChecksumImage(curves, ranges, 2, GetParam().coefficient);
  EXPECT_EQ(image[0], 0xAA);
  EXPECT_EQ(image[7679], 0xBB);
  EXPECT_EQ(image[7807], 0xCC);
  EXPECT_EQ(image[7808], 2);
  EXPECT_EQ(image[7809], GetParam().low);
  EXPECT_EQ(image[7810], GetParam().high);
}
INSTANTIATE_TEST_SUITE_P(Coefficients, ImageLayout,
                         testing::Values(Layout{258, 0x02, 0x01}, Layout{65535, 0xFF, 0xFF}, Layout{0, 0, 0},
                                         Layout{0x1234, 0x34, 0x12}));

}  // namespace
