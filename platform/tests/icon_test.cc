// Loads icons compiled into this test executable as resources (tests/fixtures/icons.rc).
#include "platform/icon.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// One pixel to check: its place and the four bytes expected there.
struct Sample {
  int x, y;
  std::array<std::uint8_t, 4> bgra;
};

// Pixels are stored row by row at four bytes each, so (4, 2) in a 32-wide image starts at (2 * 32
// + 4) * 4 = 272; x and y must lie inside the image.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
  const auto at = static_cast<std::size_t>((y * width + x) * 4);
  return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

TEST(OwnIcon, ApplicationIconKeepsItsColoursAndAlpha) {
  auto icon = platform::load_own_icon(32512, 32, 32);
  ASSERT_TRUE(icon) << icon.error().message;
  ASSERT_TRUE((*icon)->has_color());
  auto colour = (*icon)->read_color();
  ASSERT_TRUE(colour) << colour.error().message;
  // 32 × 32 pixels at four bytes each make 4096 bytes.
  ASSERT_EQ(colour->size(), 32u * 32u * 4u);
  // Values as the icon file holds them: transparent corners, an anti-aliased edge, the white
  // letter, the blue ground and the orange dot.
  const Sample samples[] = {
      {0, 0, {0, 0, 0, 0}},           {31, 31, {0, 0, 0, 0}},        {4, 2, {237, 111, 47, 153}},
      {16, 16, {255, 255, 255, 255}}, {22, 18, {237, 111, 47, 255}}, {23, 23, {35, 166, 245, 255}},
  };
  for (const auto& s : samples) EXPECT_EQ(pixel(*colour, 32, s.x, s.y), s.bgra) << s.x << "," << s.y;

  auto mask = (*icon)->read_mask();
  ASSERT_TRUE(mask) << mask.error().message;
  // The mask uses the same four-bytes-per-pixel layout as the colour bitmap.
  ASSERT_EQ(mask->size(), colour->size());
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool transparent = pixel(*colour, 32, x, y)[3] == 0;
      // The mask's first byte is 0xFF exactly where the colour's alpha byte is 0, so the mask
      // marks the fully transparent pixels and no others.
      EXPECT_EQ(pixel(*mask, 32, x, y)[0], transparent ? 0xFF : 0) << x << "," << y;
    }
}

// Every bitmap size of the application's icon: the transparent corners, the white letter in the
// middle and the blue ground above it, each in its place at that size.
TEST(OwnIcon, ApplicationIconHasAnImageForEverySmallSize) {
  for (const int side : {16, 24, 32, 48, 64}) {
    SCOPED_TRACE(side);
    auto icon = platform::load_own_icon(32512, side, side);
    ASSERT_TRUE(icon) << icon.error().message;
    auto colour = (*icon)->read_color();
    ASSERT_TRUE(colour) << colour.error().message;
    ASSERT_EQ(colour->size(), static_cast<std::size_t>(side * side * 4));
    // The places scale with the side: at 16 the orange sample is (10, 2), at 24 it is (15, 3), and
    // the white letter is at (side/2, side/2).
    const Sample samples[] = {{0, 0, {0, 0, 0, 0}},
                              {side - 1, side - 1, {0, 0, 0, 0}},
                              {side / 2, side / 2, {255, 255, 255, 255}},
                              {side * 5 / 8, side / 8, {237, 111, 47, 255}}};
    for (const auto& s : samples) EXPECT_EQ(pixel(*colour, side, s.x, s.y), s.bgra) << s.x << "," << s.y;
  }
}

TEST(OwnIcon, IconWithoutAlphaHasItsTransparencyInTheMask) {
  auto icon = platform::load_own_icon(101, 16, 16);
  ASSERT_TRUE(icon) << icon.error().message;
  ASSERT_TRUE((*icon)->has_color());
  auto colour = (*icon)->read_color();
  auto mask = (*icon)->read_mask();
  ASSERT_TRUE(colour && mask);
  ASSERT_EQ(colour->size(), 16u * 16u * 4u);
  ASSERT_EQ(mask->size(), 16u * 16u * 4u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The colour runs from 0 to 240 in steps of 16 in its first two bytes, and the alpha byte is
      // 0 at every pixel.
      const std::array<std::uint8_t, 4> expected{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16),
                                                 0x80, 0};
      EXPECT_EQ(pixel(*colour, 16, x, y), expected) << x << "," << y;
      // Since the alpha carries nothing, only the mask tells transparency: (0, 0) and (1, 2) are
      // marked, (1, 0) is not.
      EXPECT_EQ(pixel(*mask, 16, x, y)[0], (x + y) % 3 == 0 ? 0xFF : 0) << x << "," << y;
    }
}

TEST(OwnIcon, MonochromeIconHasNoColourBitmap) {
  auto icon = platform::load_own_icon(102, 16, 16);
  ASSERT_TRUE(icon) << icon.error().message;
  EXPECT_FALSE((*icon)->has_color());
  // Without a colour bitmap, read_color fails instead of returning pixels.
  EXPECT_FALSE((*icon)->read_color());
}

// Resource 4242 is not in the executable, so loading fails.
TEST(OwnIcon, MissingResourceIsAnError) { EXPECT_FALSE(platform::load_own_icon(4242, 32, 32)); }

TEST(OwnIcon, StandardSizeIsReported) {
  const auto metrics = platform::standard_icon_size();
  // Only positive sizes are checked; no particular size is asserted.
  EXPECT_GT(metrics.width, 0);
  EXPECT_GT(metrics.height, 0);
}

}  // namespace
