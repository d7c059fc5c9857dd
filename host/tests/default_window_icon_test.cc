/*
 * Checks the conversion of a loaded platform icon into an RGBA image, and the loading of the
 * default window icon through an injected loader. FakeIcon serves fixed colour and mask buffers,
 * counts its mask reads and, when given a counter, its destruction, so the cases can see whether
 * the mask was consulted and the icon freed. Colour pixels arrive as blue, green, red, alpha and
 * leave as red, green, blue, alpha. When every alpha is zero, alpha comes from the mask; otherwise
 * alpha is kept and the mask is never read. The last case reads the icon resource of this
 * executable itself.
 */
#include "host/src/context/default_window_icon.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

using Pixels = std::vector<std::uint8_t>;

// An icon whose bitmaps are given pixel buffers; nullopt: the read fails.
class FakeIcon final : public platform::LoadedIcon {
 public:
  // A null destroyed pointer means no one counts the destruction; otherwise the destructor bumps
  // the counter, which shows the loader's icon is freed exactly once.
  FakeIcon(bool has_color, std::optional<Pixels> colour, std::optional<Pixels> mask, int* destroyed)
      : has_color_(has_color), colour_(std::move(colour)), mask_(std::move(mask)), destroyed_(destroyed) {}
  ~FakeIcon() override {
    if (destroyed_) ++*destroyed_;
  }
  bool has_color() const override { return has_color_; }
  common::Result<Pixels> read_color() override { return read(colour_); }
  common::Result<Pixels> read_mask() override {
    ++mask_reads;
    return read(mask_);
  }
  int mask_reads = 0;

 private:
  // A missing buffer turns into a failed read ("short read"); a present one is returned as a copy.
  static common::Result<Pixels> read(const std::optional<Pixels>& p) {
    if (!p) return common::fail("short read");
    return *p;
  }
  bool has_color_;
  std::optional<Pixels> colour_, mask_;
  int* destroyed_;
};

struct IconCase {
  std::string name;
  bool has_color;
  std::optional<Pixels> colour;  // blue, green, red, alpha
  std::optional<Pixels> mask;
  std::optional<Pixels> rgba;  // nullopt: no image
  int mask_reads;
};

TEST(DefaultWindowIcon, PixelRules) {
  // Alpha-from-mask worked example: mask pixels of zeros, of 255s and of zeros give alphas 255, 0
  // and 255. A colour bitmap of two pixels with a one-pixel mask gives the second pixel alpha 0.
  const IconCase cases[] = {
      {"all alpha zero: alpha from the mask", true, Pixels{10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0},
       Pixels{0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}, Pixels{30, 20, 10, 255, 60, 50, 40, 0, 90, 80, 70, 255}, 1},
      {"partial alpha kept, mask unread", true, Pixels{10, 20, 30, 128, 40, 50, 60, 0, 70, 80, 90, 255}, std::nullopt,
       Pixels{30, 20, 10, 128, 60, 50, 40, 0, 90, 80, 70, 255}, 0},
      {"mask shorter than the colour bitmap", true, Pixels{1, 2, 3, 0, 4, 5, 6, 0}, Pixels{0, 0, 0, 0},
       Pixels{3, 2, 1, 255, 6, 5, 4, 0}, 1},
      {"monochrome refused", false, std::nullopt, Pixels{0, 0, 0, 0}, std::nullopt, 0},
      {"colour bitmap not fully read", true, std::nullopt, Pixels{0, 0, 0, 0}, std::nullopt, 0},
      {"all alpha zero and mask unreadable", true, Pixels{1, 2, 3, 0}, std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    FakeIcon icon(c.has_color, c.colour, c.mask, nullptr);
    // Each case converts a 3 by 1 icon. A monochrome icon or a failed colour read ends before the
    // mask is read, so the expected mask-read count is 0.
    auto image = icon_to_rgba(icon, 3, 1);
    EXPECT_EQ(image.has_value(), c.rgba.has_value()) << c.name;
    if (image && c.rgba) {
      EXPECT_EQ(image->rgba, *c.rgba) << c.name;
      EXPECT_EQ(image->width, 3u);
      EXPECT_EQ(image->height, 1u);
    }
    EXPECT_EQ(icon.mask_reads, c.mask_reads) << c.name;
  }
  FakeIcon monochrome(false, std::nullopt, std::nullopt, nullptr);
  EXPECT_EQ(icon_to_rgba(monochrome, 1, 1).error().message, "monochrome icons are not supported");
}

struct MetricsCase {
  platform::IconMetrics metrics;
  int width, height;
};

// A metric below one becomes 32, independently for width and height: {-4, 48} requests 32 by 48,
// while {1, 1} is kept as 1 by 1.
TEST(DefaultWindowIcon, SizeFromTheSystemMetricsWithThirtyTwoForLessThanOne) {
  const MetricsCase cases[] = {
      {{0, 0}, 32, 32}, {{-4, 48}, 32, 48}, {{48, 0}, 48, 32}, {{1, 1}, 1, 1}, {{64, 64}, 64, 64}};
  for (const auto& c : cases) {
    int requested_id = 0, requested_width = 0, requested_height = 0, destroyed = 0;
    auto image = load_default_window_icon(c.metrics, [&](int id, int w, int h) {
      requested_id = id;
      requested_width = w;
      requested_height = h;
      // Fills every byte with 0x7F, so alpha is nonzero and the mask is not needed. The buffer
      // size is w*h*4: for 48 by 32 that is 6144 bytes.
      const Pixels pixels(static_cast<std::size_t>(w * h * 4), 0x7F);
      return common::Result<std::unique_ptr<platform::LoadedIcon>>(
          std::make_unique<FakeIcon>(true, pixels, pixels, &destroyed));
    });
    // Every request asks for resource id 32512, whatever the metrics.
    EXPECT_EQ(requested_id, 32512);
    EXPECT_EQ(requested_width, c.width);
    EXPECT_EQ(requested_height, c.height);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(destroyed, 1);
  }
}

TEST(DefaultWindowIcon, AbsentWhenTheIconCannotBeLoadedOrRead) {
  int destroyed = 0;
  EXPECT_FALSE(load_default_window_icon(
      {32, 32},
      [](int, int, int) -> common::Result<std::unique_ptr<platform::LoadedIcon>> { return common::fail("no icon"); }));
  // A loaded but monochrome icon also yields no image, and its destruction is still counted.
  EXPECT_FALSE(load_default_window_icon({32, 32}, [&](int, int, int) {
    return common::Result<std::unique_ptr<platform::LoadedIcon>>(
        std::make_unique<FakeIcon>(false, std::nullopt, Pixels(4096, 0), &destroyed));
  }));
  EXPECT_EQ(destroyed, 1);  // freed on failure too
}

// The 32-bit FNV-1a hash (standard offset basis and prime) fingerprints the whole pixel buffer in
// one comparison.
std::uint32_t fnv1a(const Pixels& bytes) {
  std::uint32_t hash = 0x811c9dc5;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x01000193;
  return hash;
}

// This test executable carries the application's icon as resource 32512 (host/resources).
TEST(DefaultWindowIcon, FromTheExecutablesOwnIconResource) {
  auto icon = default_window_icon();
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->width, 32u);
  ASSERT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  // The file's pixels read as red, green, blue, alpha, top row first.
  EXPECT_EQ(fnv1a(icon->rgba), 0x853e26cau);
  // Copies the four bytes of pixel (x, y), rows 32 pixels wide: (4, 2) starts at byte (2*32 + 4)*4
  // = 272.
  auto at = [&](int x, int y) {
    const auto i = static_cast<std::size_t>((y * 32 + x) * 4);
    return Pixels(icon->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                  icon->rgba.begin() + static_cast<std::ptrdiff_t>(i + 4));
  };
  EXPECT_EQ(at(0, 0), (Pixels{0, 0, 0, 0}));
  EXPECT_EQ(at(4, 2), (Pixels{47, 111, 237, 153}));
  EXPECT_EQ(at(23, 23), (Pixels{245, 166, 35, 255}));
}

}  // namespace
}  // namespace host
