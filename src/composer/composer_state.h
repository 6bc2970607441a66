// ComposerState: the composer's part of AppState. Which agent terminal each pane shows, the driver's note
// on why a pane's queue waits, the messages the driver has pressed Esc for, and the typing lock.
// Lock order: typing, then the database, then interrupted, then holds; bindings is only held to read or
// change the map (and by the binding command across its database work).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zolt {
struct AppState;
}

namespace zolt::composer {

struct ComposerState {
  // Pane target to the id of the agent terminal the pane shows.
  std::mutex bindings_lock;
  std::map<std::string, std::uint32_t, std::less<>> bindings;

  // Pane target to the driver's hold note.
  std::mutex holds_lock;
  std::map<std::string, std::string, std::less<>> holds;

  // Message id to the wall-clock time Esc was pressed for it, so each message causes at most one Esc.
  std::mutex interrupted_lock;
  std::map<std::int64_t, std::int64_t> interrupted;
  // Of those, the messages whose interrupted turn's draft was cleared (Claude Code gives the stopped
  // message back in its input line), so a line is cleared at most once per message.
  std::set<std::int64_t> drafts_cleared;

  // Guards no data: held while a message is typed into any agent terminal, so two never interleave.
  std::mutex typing;
};

// The composer part of the application state.
ComposerState& composer_state_of(AppState& state);

// The terminal bound to exactly this target, read under the bindings lock.
std::optional<std::uint32_t> bound_session(ComposerState& composer, std::string_view target);

// Sets the target's hold note, or clears it when `note` is none.
void composer_set_note(ComposerState& composer, std::string_view target, std::optional<std::string_view> note);
std::optional<std::string> composer_note_of(ComposerState& composer, std::string_view target);

}  // namespace zolt::composer
