/*
 * Drives the chord matcher with tables of key events and compares its report after each one, then
 * checks the key-code mapping, the shared chord state and the decision to refuse the hotkey. The
 * matcher tests keep their own ChordState and set of held keys, and bring the set up to date
 * before each chord_match call, so the matcher sees the keys as they are after the event. One test
 * works on the shared state behind chord_state_lock instead and puts it back at the end. The
 * refusal test hands in a lookup over a map, so the real environment plays no part.
 */
#include "dictation/hotkey_chord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/hotkey_listener.h"

namespace zolt::dictation {
namespace {

using store::HotkeyChord;

// One step of a key sequence: a key code pressed (+) or released (-), and what the matcher reports:
// 'P' a press, 'L' a let-go, '.' nothing. 'T' instead of a key marks a take ending elsewhere (the
// button stops it) while the keys stay as they are.
struct Step {
  char action;
  // Zero in a 'T' step, where no key is involved and the value is not read.
  int code;
  char expect;
};

// The name becomes part of the GoogleTest test name, so it must be unique in the table and hold
// only letters, digits and underscores.
struct ChordCase {
  const char* name;
  HotkeyChord chord;
  std::vector<Step> steps;
};

// Left and right modifiers have separate codes, so both can be in the held set at once.
// chord_key_code returns the same numbers, for example 160 for the left Shift.
constexpr int kShiftL = 160, kShiftR = 161, kCtrlL = 162, kCtrlR = 163, kSuperL = 91, kSuperR = 92, kSpace = 32;

class ChordMatcher : public ::testing::TestWithParam<ChordCase> {};

TEST_P(ChordMatcher, ReportsPressesAndLetGos) {
  const ChordCase& c = GetParam();
  ChordState state;
  std::set<int> held;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    // Makes the same change to the local state that chord_take_ended makes to the shared one: a
    // pressed chord becomes suppressed. The matcher is not called, so the step's expect value is
    // not compared, and held stays as it was.
    if (step.action == 'T') {
      if (state.pressed) {
        state.pressed = false;
        state.suppressed = true;
      }
      continue;
    }
    const bool press = step.action == '+';
    if (press) {
      // An auto-repeat inserts a code that is already there, which leaves the set unchanged. The
      // matcher can therefore tell a repeat only from its state, not from the set.
      held.insert(step.code);
    } else {
      held.erase(step.code);
    }
    const auto change = chord_match(state, held, {step.code, press}, c.chord);
    // The optional has three outcomes. !change asks whether it is empty, not whether it holds
    // false, so a let-go (a present false) goes on to the second test and becomes 'L'.
    const char got = !change ? '.' : (*change ? 'P' : 'L');
    EXPECT_EQ(got, step.expect) << "step " << i << " (" << step.action << step.code << ")";
  }
}

// Rows where the order decides: with CtrlShiftWin, holding Ctrl, Super and then Shift reports
// nothing, but releasing and pressing Ctrl again with the other two held is a press. After a 'T',
// repeats of the held keys stay silent, and so does the release of Super, because that take is
// already over; the next Super press counts again. A chord lets go once: after the first of its
// keys is released, the remaining releases report nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ChordMatcher,
    ::testing::Values(
        ChordCase{"ctrl_shift_win_super_last_then_shift_released",
                  HotkeyChord::CtrlShiftWin,
                  {{'+', kCtrlL, '.'}, {'+', kShiftL, '.'}, {'+', kSuperL, 'P'}, {'-', kShiftL, 'L'},
                   {'-', kSuperL, '.'}, {'-', kCtrlL, '.'}}},
        ChordCase{"ctrl_shift_win_shift_last_does_not_count",
                  HotkeyChord::CtrlShiftWin,
                  {{'+', kCtrlL, '.'}, {'+', kSuperL, '.'}, {'+', kShiftL, '.'}, {'-', kCtrlL, '.'},
                   {'+', kCtrlL, 'P'}, {'-', kCtrlL, 'L'}}},
        ChordCase{"latched_key_release_lets_go_once",
                  HotkeyChord::CtrlShiftWin,
                  {{'+', kCtrlL, '.'}, {'+', kShiftL, '.'}, {'+', kSuperL, 'P'}, {'+', kSpace, '.'},
                   {'-', kSuperL, 'L'}, {'-', kSpace, '.'}}},
        ChordCase{"ctrl_shift_space_press_and_release",
                  HotkeyChord::CtrlShiftSpace,
                  {{'+', kCtrlL, '.'}, {'+', kShiftL, '.'}, {'+', kSpace, 'P'}, {'-', kSpace, 'L'},
                   {'+', kSpace, 'P'}, {'-', kCtrlL, 'L'}}},
        ChordCase{"ctrl_win_super_first_and_auto_repeat",
                  HotkeyChord::CtrlWin,
                  {{'+', kSuperL, '.'}, {'+', kCtrlL, 'P'}, {'+', kCtrlL, '.'}, {'+', kSuperL, '.'},
                   {'-', kSuperL, 'L'}}},
        ChordCase{"right_hand_keys_count_like_left",
                  HotkeyChord::CtrlShiftWin,
                  {{'+', kCtrlR, '.'}, {'+', kShiftR, '.'}, {'+', kSuperR, 'P'}, {'-', kCtrlR, 'L'},
                   {'-', kSuperR, '.'}}},
        ChordCase{"stopped_elsewhere_needs_a_fresh_chord",
                  HotkeyChord::CtrlWin,
                  {{'+', kCtrlL, '.'}, {'+', kSuperL, 'P'}, {'T', 0, '.'}, {'+', kSuperL, '.'},
                   {'+', kCtrlL, '.'}, {'-', kSuperL, '.'}, {'+', kSuperL, 'P'}}},
        ChordCase{"stopped_elsewhere_latched_release_clears_suppression",
                  HotkeyChord::CtrlShiftWin,
                  {{'+', kCtrlL, '.'}, {'+', kShiftL, '.'}, {'+', kSuperL, 'P'}, {'T', 0, '.'},
                   {'+', kSuperL, '.'}, {'-', kSuperL, '.'}, {'+', kSuperL, 'P'}}},
        ChordCase{"off_never_presses",
                  HotkeyChord::Off,
                  {{'+', kCtrlL, '.'}, {'+', kShiftL, '.'}, {'+', kSuperL, '.'}, {'+', kSpace, '.'}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The chord is an argument of every call, so the setting can change between two events while
// state.pressed carries over. With Off the matcher must still report the let-go, or a take begun
// under the old chord would never hear that it ended.
TEST(ChordMatcher, SwitchingToOffWhileHeldLetsGoAtTheNextMappedKey) {
  ChordState state;
  std::set<int> held = {kCtrlL};
  ASSERT_EQ(chord_match(state, held, {kCtrlL, true}, HotkeyChord::CtrlWin), std::nullopt);
  held.insert(kSuperL);
  ASSERT_EQ(chord_match(state, held, {kSuperL, true}, HotkeyChord::CtrlWin), true);
  // An auto-repeat press of a held key under the new choice.
  EXPECT_EQ(chord_match(state, held, {kSuperL, true}, HotkeyChord::Off), false);
  EXPECT_FALSE(state.pressed);
}

// The inputs are X11 keysyms: 0xFFE1 is Shift_L, 0xFFE4 is Control_R and 0xFFEC is Super_R. A key
// that belongs to no chord gives nullopt instead of a code.
TEST(ChordKeys, MapsOnlyTheChordKeys) {
  EXPECT_EQ(chord_key_code(0xFFE1), 160);
  EXPECT_EQ(chord_key_code(0xFFE4), 163);
  EXPECT_EQ(chord_key_code(0xFFEC), 92);
  EXPECT_EQ(chord_key_code(0x20), 32);
  EXPECT_EQ(chord_key_code(0xFFE9), std::nullopt);  // Alt_L
  EXPECT_EQ(chord_key_code('a'), std::nullopt);
}

TEST(ChordState, ATakeEndingWhileTheChordIsPressedSuppressesIt) {
  {
    // Held only in this inner block, so the lock is free again when chord_take_ended runs.
    std::lock_guard lock(chord_state_lock());
    chord_state() = ChordState{0, true, false};
  }
  chord_take_ended();
  std::lock_guard lock(chord_state_lock());
  EXPECT_FALSE(chord_state().pressed);
  EXPECT_TRUE(chord_state().suppressed);
  // The state outlives this test, so it goes back to its default for whatever runs next in the
  // same process.
  chord_state() = ChordState{};
}

// An empty refusal means that the hotkey may start.
struct StartCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<std::string> refusal;
};

class HotkeyStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(HotkeyStart, DecidesFromTheEnvironment) {
  const StartCase& c = GetParam();
  // Answers like getenv: nullptr for a variable that is not set, but a pointer to an empty string
  // for one set to nothing. The ZOLT_NO_HOTKEY rows need that difference. The pointers stay valid
  // because the map belongs to the test parameter.
  const auto refusal = hotkey_refusal([&](const char* name) -> const char* {
    const auto found = c.env.find(name);
    return found == c.env.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(refusal, c.refusal);
}

const std::string kWayland =
    "hotkey: a Wayland session shows no program the keys of others; the buttons start dictation";

// The session type outranks WAYLAND_DISPLAY: with x11 the hotkey starts although both displays are
// set, while without a session type WAYLAND_DISPLAY alone is enough to refuse. An empty DISPLAY
// gets the Wayland message too, even with no Wayland variable present.
INSTANTIATE_TEST_SUITE_P(
    Table, HotkeyStart,
    ::testing::Values(
        StartCase{"no_hotkey_set", {{"ZOLT_NO_HOTKEY", "1"}, {"DISPLAY", ":0"}}, "hotkey: off (ZOLT_NO_HOTKEY)"},
        StartCase{"no_hotkey_empty_still_starts", {{"ZOLT_NO_HOTKEY", ""}, {"DISPLAY", ":0"}}, std::nullopt},
        StartCase{"wayland_session_any_case", {{"XDG_SESSION_TYPE", "WayLand"}, {"DISPLAY", ":0"}}, kWayland},
        StartCase{"wayland_display_without_x11_session", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
                  kWayland},
        StartCase{"x11_session_with_both_displays",
                  {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
                  std::nullopt},
        StartCase{"no_display", {{"DISPLAY", ""}}, kWayland}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace zolt::dictation
