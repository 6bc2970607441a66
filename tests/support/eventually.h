// Waiting in a test for something another thread or process brings about: the condition is asked
// again every few milliseconds until it holds or the time is up, and asked once more at the end.
#pragma once

#include <chrono>
#include <thread>

namespace zolt::test {

template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace zolt::test
