/*
 * Starts the hook receiver on a temporary data directory that already holds three files named
 * after ports. A real listening socket makes one of those ports count as served, so it must be
 * opened before the receiver starts and stay open until the checks are done. The port recorded in
 * the state is then tried with an HTTP request.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "core/app_state.h"
#include "base/unique_fd.h"
#include "core/hook_receiver_start.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

// A port another running copy of the program serves: something listens on it.
std::pair<base::UniqueFd, std::uint16_t> listening_port() {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address asks for port 0, so the kernel picks a free one at bind; getsockname then writes
  // the chosen port back into the same struct.
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 4) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {base::UniqueFd(), 0};
  }
  return {std::move(fd), ntohs(address.sin_port)};
}

TEST(HookReceiverStart, RecordsThePortAndSweepsFilesOfPortsNobodyServes) {
  test::TempDir data;
  const auto stale = data.write("hooks/claude-hooks-1.json", "{}");
  const auto unserved = data.write("hooks/claude-hooks-2.json", "{}");
  // The binding keeps the socket open to the end of the test; closed earlier, its port would count
  // as unserved.
  const auto [listener, served_port] = listening_port();
  ASSERT_TRUE(listener);
  const auto served = data.write(fmt::format("hooks/claude-hooks-{}.json", served_port), "{}");
  // The two entries are the access and the modification time, both three days back.
  const timespec old[2] = {{std::time(nullptr) - 3 * 24 * 3600, 0}, {std::time(nullptr) - 3 * 24 * 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);

  AppState state;
  start_hook_receiver(state, data.path());
  ASSERT_TRUE(state.hook_port);
  EXPECT_FALSE(std::filesystem::exists(stale));
  // A young file goes too when nothing serves its port; the file of a running copy stays.
  EXPECT_FALSE(std::filesystem::exists(unserved));
  EXPECT_TRUE(std::filesystem::exists(served));

  // It answers on that port: no terminal holds this token.
  const std::string answer = test::loopback_round_trip(
      *state.hook_port, fmt::format("POST /hook/Stop HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer abc\r\n"
                                    "Content-Length: 0\r\n\r\n",
                                    *state.hook_port));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << answer;
}

}  // namespace
}  // namespace zolt::core
