#include <gtest/gtest.h>

#include <optional>

#include "app/window/resize_bands.hpp"

namespace korvex {
namespace {

using E = ResizeEdge;

TEST(ResizeBands, PointsNearTheBorderResizeInTheirDirection) {
  const int w = 1200, h = 800;
  const auto bands = resize_bands(w, h);
  const struct {
    int x, y;
    std::optional<ResizeEdge> expected;
  } cases[] = {
      // Edges, at their outermost and innermost pixel.
      {600, 0, E::North},
      {600, 3, E::North},
      {600, 4, std::nullopt},
      {600, h - 1, E::South},
      {600, h - 4, E::South},
      {600, h - 5, std::nullopt},
      {0, 400, E::West},
      {3, 400, E::West},
      {4, 400, std::nullopt},
      // The right edge leaves the scrollbar's visible thumb (2 to 8 px in) to the page.
      {w - 1, 400, E::East},
      {w - 2, 400, E::East},
      {w - 3, 400, std::nullopt},
      {w - 5, 400, std::nullopt},
      // Corners, at the very corner and along both of their edges.
      {0, 0, E::NorthWest},
      {13, 0, E::NorthWest},
      {14, 0, E::North},
      {0, 13, E::NorthWest},
      {0, 14, E::West},
      {w - 1, 0, E::NorthEast},
      {w - 14, 3, E::NorthEast},
      {w - 15, 3, E::North},
      {w - 1, 13, E::NorthEast},
      {w - 3, 13, std::nullopt},
      {0, h - 1, E::SouthWest},
      {3, h - 14, E::SouthWest},
      {3, h - 15, E::West},
      {w - 1, h - 1, E::SouthEast},
      {w - 14, h - 1, E::SouthEast},
      {w - 2, h - 14, E::SouthEast},
      {w - 2, h - 15, E::East},
      // Well inside, and outside the window.
      {16, 16, std::nullopt},
      {600, 400, std::nullopt},
      {w - 16, h - 16, std::nullopt},
      {-1, 400, std::nullopt},
      {w, 400, std::nullopt},
      {600, h, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resize_edge_at(bands, c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
}

// No two bands overlap and the border has no gap, and no band reaches
// outside the window, whatever its size (small sizes happen while a window
// is being mapped).
TEST(ResizeBands, BandsStayInsideCoverTheBorderAndNeverOverlap) {
  const auto unsized = resize_bands(0, 0);
  for (const auto& [w, h] : {std::pair{1200, 800}, {900, 600}, {2400, 1600}, {20, 10}, {7, 3}, {1, 1}, {0, 0}}) {
    const auto bands = resize_bands(w, h);
    // Each band keeps its direction (and so its cursor) at every size.
    for (std::size_t i = 0; i < bands.size(); ++i) EXPECT_EQ(bands[i].edge, unsized[i].edge) << i;
    for (const auto& band : bands) {
      EXPECT_GE(band.rect.width, 0);
      EXPECT_GE(band.rect.height, 0);
      if (band.rect.width == 0 || band.rect.height == 0) continue;
      EXPECT_GE(band.rect.x, 0);
      EXPECT_GE(band.rect.y, 0);
      EXPECT_LE(band.rect.x + band.rect.width, w) << w << "x" << h;
      EXPECT_LE(band.rect.y + band.rect.height, h) << w << "x" << h;
    }
    for (std::size_t i = 0; i < bands.size(); ++i)
      for (std::size_t j = i + 1; j < bands.size(); ++j) {
        const BandRect& a = bands[i].rect;
        const BandRect& b = bands[j].rect;
        const bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
        EXPECT_FALSE(overlap && a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)
            << "bands " << i << " and " << j << " of " << w << "x" << h;
      }
    // The outermost row and column on every side resize: no dead spot.
    if (w < 2 * kResizeCorner || h < 2 * kResizeCorner) continue;
    for (int x = 0; x < w; ++x) {
      EXPECT_TRUE(resize_edge_at(bands, x, 0).has_value()) << x << ",0 of " << w << "x" << h;
      EXPECT_TRUE(resize_edge_at(bands, x, h - 1).has_value()) << x << ",bottom of " << w << "x" << h;
    }
    for (int y = 0; y < h; ++y) {
      EXPECT_TRUE(resize_edge_at(bands, 0, y).has_value()) << "0," << y << " of " << w << "x" << h;
      EXPECT_TRUE(resize_edge_at(bands, w - 1, y).has_value()) << "right," << y << " of " << w << "x" << h;
    }
  }
}

}  // namespace
}  // namespace korvex
