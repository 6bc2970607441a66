#include "composer/delivery.h"

#include <chrono>
#include <thread>

namespace zolt::composer {

Result<ComposerMessage> record_typed(store::Database& db, std::int64_t id, int tries, int pause_ms) {
  Result<void> marked;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // The pause is taken without the lock, so other work goes on meanwhile.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    auto connection = db.lock();
    marked = composer_mark_sent(*connection, id);
    if (marked) return composer_message_get(*connection, id);
    if (marked.error().kind() != ErrorKind::Db) break;
  }
  return std::unexpected(marked.error());
}

}  // namespace zolt::composer
