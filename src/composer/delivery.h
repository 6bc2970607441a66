// Recording that a message's text reached the agent and Enter was pressed.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "composer/queue_store.h"
#include "store/database.h"

namespace zolt::composer {

// Marks the delivering message sent and answers it as stored. The text is already in the agent, so a
// database that refuses for a moment is asked again a few times before the error is answered: a row
// left delivering would be failed at the next start although the agent got it.
Result<ComposerMessage> record_typed(store::Database& db, std::int64_t id, int tries = 3, int pause_ms = 100);

}  // namespace zolt::composer
