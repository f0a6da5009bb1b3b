#pragma once

#include <array>
#include <optional>

namespace korvex {

// The eight directions a window can be resized in, in the order of
// GdkWindowEdge.
enum class ResizeEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

// A rectangle in the window's logical pixels.
struct BandRect {
  int x = 0, y = 0, width = 0, height = 0;
  [[nodiscard]] bool contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

struct ResizeBand {
  ResizeEdge edge;
  BandRect rect;
};

// How deep the bands reach into the window. The right band is narrow
// because the main area's scrollbar runs along that edge: its visible thumb
// starts 2 px in, so the band leaves all of it to the page.
inline constexpr int kResizeBand = 4;
inline constexpr int kResizeBandRight = 2;
// How far a corner reaches along each of its two edges, so a corner is an
// easier target than an edge.
inline constexpr int kResizeCorner = 14;

// Each corner is an L of two rectangles; the edges fill the rest of the
// border. None overlap. For a window of width x height logical pixels; the
// edge of each entry is the same whatever the size.
using ResizeBands = std::array<ResizeBand, 12>;
[[nodiscard]] ResizeBands resize_bands(int width, int height);

// The edge a press at (x, y) in the window would resize, if any.
[[nodiscard]] std::optional<ResizeEdge> resize_edge_at(const ResizeBands& bands, int x, int y);

}  // namespace korvex
