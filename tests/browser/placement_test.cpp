/*
 * Checks how a pane's placement gets from JSON to a rectangle in its overlay. from_json_value
 * reads or refuses the argument, placement_in_range tests its bounds, and logical_rect divides by
 * the scale, rounds and clamps. The tests pass plain values and share no state, so the cases do
 * not depend on their order.
 */
#include <gtest/gtest.h>

#include "browser/placement.h"

namespace zolt::browser {
namespace {

Placement at(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return Placement{x, y, width, height, PlacementMode::Live, {}};
}

TEST(PlacementArgument, ReadsModesAndHolesAndRefusesNonIntegers) {
  const auto read = Placement::from_json_value(
      Json::parse(R"({"x":1,"y":2,"width":300,"height":200,"mode":"covered","holes":[{"x":5,"y":6,"width":7,"height":8}]})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->mode, PlacementMode::Covered);
  ASSERT_EQ(read->holes.size(), 1u);
  EXPECT_EQ(read->holes[0].height, 8);
  EXPECT_TRUE(Placement::from_json_value(Json::parse(R"({"x":0,"y":0,"width":1,"height":1,"mode":"hidden"})")));
  // 10.0 and 1e3 are whole in value but written as floating point, so they are refused like 10.5.
  // 2147483648 is one more than a signed 32-bit integer can hold. The mode is required and
  // case-sensitive, and a hole needs its height too, while the list of holes may be left out.
  for (const char* bad : {R"({"x":10.0,"y":0,"width":1,"height":1,"mode":"live"})",
                          R"({"x":10.5,"y":0,"width":1,"height":1,"mode":"live"})",
                          R"({"x":1e3,"y":0,"width":1,"height":1,"mode":"live"})",
                          R"({"x":2147483648,"y":0,"width":1,"height":1,"mode":"live"})",
                          R"({"x":0,"y":0,"width":1,"height":1,"mode":"Live"})",
                          R"({"x":0,"y":0,"width":1,"height":1})",
                          R"({"x":0,"y":0,"width":1,"height":1,"mode":"live","holes":[{"x":0,"y":0,"width":1}]})"}) {
    EXPECT_FALSE(Placement::from_json_value(Json::parse(bad))) << bad;
  }
}

TEST(PlacementArgument, RangeCheckBounds) {
  struct Case {
    Placement placement;
    bool fits;
  };
  // Positions may run from -32768 to 32768 and sizes from 0 to 32768, both ends included. Each
  // number is checked by itself: x + width may reach 65536.
  const Case cases[] = {
      {at(-32768, 0, 10, 10), true}, {at(32768, 32768, 32768, 32768), true}, {at(-32769, 0, 10, 10), false},
      {at(32769, 0, 10, 10), false}, {at(0, -32769, 10, 10), false},        {at(0, 0, -1, 10), false},
      {at(0, 0, 10, 32769), false},  {at(0, 0, 0, 0), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placement_in_range(c.placement), c.fits) << c.placement.x << "," << c.placement.y << " "
                                                       << c.placement.width << "x" << c.placement.height;
  }
}

TEST(PlacementArgument, LogicalRectangleRoundsAndClampsIntoTheOverlay) {
  struct Case {
    Placement placement;
    int scale, overlay_width, overlay_height;
    PaneRect expected;
  };
  // The last case rounds each number by itself at scale 2: 5 gives 2.5 and then 3, 301 gives 150.5
  // and then 151, and 3 gives 1.5 and then 2.
  const Case cases[] = {
      // At scale 2, 101 becomes 51 (halves away from zero) and a negative edge moves to 0.
      {at(101, -3, 200, 100), 2, 1000, 800, {51, 0, 100, 50}},
      // A negative x shifts the pane to the edge without shortening it.
      {at(-100, 0, 500, 300), 1, 1000, 800, {0, 0, 500, 300}},
      // Beyond the right edge the left edge stays and the width becomes 1.
      {at(1200, 0, 300, 300), 1, 1000, 800, {1200, 0, 1, 300}},
      {at(900, 700, 300, 300), 1, 1000, 800, {900, 700, 100, 100}},
      // A width of 0 becomes one logical pixel.
      {at(0, 0, 0, 0), 1, 1000, 800, {0, 0, 1, 1}},
      // An overlay not laid out yet (a side below 2) does not limit the pane.
      {at(10, 10, 5000, 4000), 1, 1, 800, {10, 10, 5000, 4000}},
      {at(5, 5, 301, 3), 2, 1000, 800, {3, 3, 151, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logical_rect(c.placement, c.scale, c.overlay_width, c.overlay_height), c.expected)
        << c.placement.x << "," << c.placement.y << " " << c.placement.width << "x" << c.placement.height;
  }
}

TEST(PlacementArgument, RoundingTakesHalvesAwayFromZero) {
  EXPECT_EQ(round_half_away(2.5), 3);
  EXPECT_EQ(round_half_away(-2.5), -3);
  // A result too large for a 32-bit int stops at the largest value, and NaN, which has no integer
  // form, gives 0.
  EXPECT_EQ(round_half_away(1e12), 2147483647);
  EXPECT_EQ(round_half_away(std::nan("")), 0);
}

}  // namespace
}  // namespace zolt::browser
