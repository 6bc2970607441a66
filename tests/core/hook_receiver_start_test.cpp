#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "core/app_state.h"
#include "core/hook_receiver_start.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

TEST(HookReceiverStart, RecordsThePortAndSweepsOldFilesOfOtherPorts) {
  test::TempDir data;
  const auto stale = data.write("hooks/claude-hooks-1.json", "{}");
  const auto young = data.write("hooks/claude-hooks-2.json", "{}");
  const timespec old[2] = {{std::time(nullptr) - 3 * 24 * 3600, 0}, {std::time(nullptr) - 3 * 24 * 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);

  AppState state;
  start_hook_receiver(state, data.path());
  ASSERT_TRUE(state.hook_port);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(young));

  // It answers on that port: no terminal holds this token.
  const std::string answer = test::loopback_round_trip(
      *state.hook_port, fmt::format("POST /hook/Stop HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer abc\r\n"
                                    "Content-Length: 0\r\n\r\n",
                                    *state.hook_port));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << answer;
}

}  // namespace
}  // namespace zolt::core
