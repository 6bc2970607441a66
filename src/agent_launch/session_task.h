// The completion callback of a chat session started for a teammate: it closes the teammate's run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zolt::store {
class Database;
}

namespace zolt::agent_launch {

// Called once when the session ends, with the agent's exit code when it gave one; closes run `run_id`
// as "exited" (a negative code, as from a signal, counts as none). A failed write only loses the end.
std::function<void(std::optional<std::int32_t>)> box_session_task(std::shared_ptr<store::Database> db,
                                                                  std::int64_t run_id);

}  // namespace zolt::agent_launch
