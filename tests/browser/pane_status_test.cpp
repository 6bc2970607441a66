#include <gtest/gtest.h>

#include "browser/pane_status.h"

namespace zolt::browser {
namespace {

TEST(PaneStatus, ALoadThatStartsAndFinishesSettlesSinceAnEarlierMark) {
  PaneStatus status;
  const auto mark = navigations_started(status);
  pane_load_started(status, 1, false);
  EXPECT_FALSE(navigation_settled_since(status, mark)) << "started but not finished";
  pane_load_finished(status, 1);
  EXPECT_TRUE(navigation_settled_since(status, mark));
  // Nothing new has begun since a mark taken now, even though every navigation finished.
  EXPECT_FALSE(navigation_settled_since(status, navigations_started(status)));
}

TEST(PaneStatus, RedirectsOfTheCountedLoadCountOnceAndOthersCountAgain) {
  PaneStatus status;
  pane_load_started(status, 1, false);
  pane_load_started(status, 1, true);
  pane_load_started(status, 1, true);
  EXPECT_EQ(pane_status_generation(status), 1u);
  // A redirect seen for a load whose start was not counted is a navigation of its own.
  pane_load_started(status, 2, true);
  EXPECT_EQ(pane_status_generation(status), 2u);
}

TEST(PaneStatus, AFinishOfAnOlderLoadMovesTheMarkOneStepAndNeverPastTheStarts) {
  PaneStatus status;
  pane_load_started(status, 1, false);
  pane_load_started(status, 2, false);
  pane_load_started(status, 3, false);
  pane_load_finished(status, 1);  // current is 3
  EXPECT_EQ(status.settled, 1u);
  pane_load_finished(status, 2);
  pane_load_finished(status, 2);
  EXPECT_EQ(status.settled, 3u);
  pane_load_finished(status, 2);
  EXPECT_EQ(status.settled, 3u) << "never past the navigations started";
}

TEST(PaneStatusMap, ClosingAnOldPaneLeavesTheStatusOfANewerPaneWithTheSameId) {
  auto old_status = std::make_shared<PaneStatus>();
  auto new_status = std::make_shared<PaneStatus>();
  pane_status_put("status-map-pane", old_status);
  pane_status_put("status-map-pane", new_status);
  pane_status_remove_if_same("status-map-pane", old_status);
  EXPECT_EQ(pane_status_get("status-map-pane"), new_status);
  pane_status_remove_if_same("status-map-pane", new_status);
  EXPECT_EQ(pane_status_get("status-map-pane"), nullptr);
  // A reference taken before the close can still be read.
  pane_load_started(*new_status, 1, false);
  EXPECT_EQ(pane_status_generation(*new_status), 1u);
}

}  // namespace
}  // namespace zolt::browser
