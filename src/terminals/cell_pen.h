// CellPen: the colours and rendition one screen cell was drawn with (and two facts about its glyph),
// packed into 8 bytes because the grid holds one per cell for every terminal of the run.
#pragma once

#include <cstdint>

namespace zolt::terminals {

// A colour in 26 bits: the kind in bits 24-25, the palette index or 0xRRGGBB below.
enum class ColourKind : std::uint8_t { Default = 0, Indexed = 1, Rgb = 2 };

inline constexpr std::uint32_t kDefaultColour = 0;

constexpr std::uint32_t indexed_colour(std::uint8_t index) {
  return (static_cast<std::uint32_t>(ColourKind::Indexed) << 24) | index;
}
constexpr std::uint32_t rgb_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return (static_cast<std::uint32_t>(ColourKind::Rgb) << 24) | (std::uint32_t{red} << 16) |
         (std::uint32_t{green} << 8) | blue;
}
constexpr ColourKind colour_kind(std::uint32_t colour) {
  return static_cast<ColourKind>((colour >> 24) & 3u);
}
// The palette index or the 0xRRGGBB value.
constexpr std::uint32_t colour_value(std::uint32_t colour) {
  return colour & 0xFFFFFFu;
}

struct CellPen {
  std::uint32_t fg : 26 = kDefaultColour;
  std::uint32_t bold : 1 = 0;
  std::uint32_t underline : 1 = 0;
  std::uint32_t reverse : 1 = 0;
  std::uint32_t strike : 1 = 0;
  std::uint32_t italic : 1 = 0;  // stands for faint (see ScreenRewriter)
  // Set by DECSCA on the glyph, not by SGR; a selective erase spares the cell.
  std::uint32_t protected_cell : 1 = 0;
  std::uint32_t bg : 26 = kDefaultColour;
  // Set with the glyph: its character takes this column and the next. libvterm leaves the next cell
  // marked as a second half when a narrow character later overwrites this one; this bit tells such a
  // stray half from a real one.
  std::uint32_t wide : 1 = 0;

  // Everything that shows, in one number: two cells look alike when these are equal.
  constexpr std::uint64_t style_bits() const {
    return std::uint64_t{fg} | std::uint64_t{bg} << 26 | std::uint64_t{bold} << 52 | std::uint64_t{underline} << 53 |
           std::uint64_t{reverse} << 54 | std::uint64_t{strike} << 55 | std::uint64_t{italic} << 56;
  }
};
static_assert(sizeof(CellPen) == 8, "the pen must stay two words: the grid holds one per cell");

}  // namespace zolt::terminals
