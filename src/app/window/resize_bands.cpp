#include "app/window/resize_bands.hpp"

#include <algorithm>

namespace korvex {

ResizeBands resize_bands(int width, int height) {
  const int w = std::max(width, 0);
  const int h = std::max(height, 0);
  // Corners never reach past the middle of a small window, and the edges
  // between them are never negative.
  const int cx = std::min(kResizeCorner, w / 2);
  const int cy = std::min(kResizeCorner, h / 2);
  const int left = std::min(kResizeBand, cx);
  const int right = std::min(kResizeBandRight, cx);
  const int top = std::min(kResizeBand, cy);
  const int bottom = std::min(kResizeBand, cy);
  const int middle_w = w - 2 * cx;
  const int middle_h = h - 2 * cy;
  using E = ResizeEdge;
  return {{
      // Corners: the part along the top or bottom edge, then the part along
      // the side below or above it.
      {E::NorthWest, {0, 0, cx, top}},
      {E::NorthWest, {0, top, left, cy - top}},
      {E::NorthEast, {w - cx, 0, cx, top}},
      {E::NorthEast, {w - right, top, right, cy - top}},
      {E::SouthWest, {0, h - bottom, cx, bottom}},
      {E::SouthWest, {0, h - cy, left, cy - bottom}},
      {E::SouthEast, {w - cx, h - bottom, cx, bottom}},
      {E::SouthEast, {w - right, h - cy, right, cy - bottom}},
      // Edges between the corners.
      {E::North, {cx, 0, middle_w, top}},
      {E::South, {cx, h - bottom, middle_w, bottom}},
      {E::West, {0, cy, left, middle_h}},
      {E::East, {w - right, cy, right, middle_h}},
  }};
}

std::optional<ResizeEdge> resize_edge_at(const ResizeBands& bands, int x, int y) {
  for (const auto& band : bands)
    if (band.rect.contains(x, y)) return band.edge;
  return std::nullopt;
}

}  // namespace korvex
