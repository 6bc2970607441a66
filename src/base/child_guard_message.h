// What the program tells its supervisor over their socket: one message per datagram.
#pragma once

#include <cstdint>

namespace zolt::base {

enum class GuardMessageKind : std::uint8_t {
  Watch = 1,       // a new group (the record follows)
  RecordFolder = 2 // the folder for records on disk (its path follows the header)
};

struct GuardMessage {
  GuardMessageKind kind = GuardMessageKind::Watch;
  std::uint8_t session = 0;
  std::int32_t group = 0;
  std::uint64_t start_time = 0;
};

// Longest record folder path a message carries.
constexpr std::size_t kGuardMaxPath = 3800;

// The supervisor's life: watches the socket until the program's end closes it, then kills every group
// still running and ends. Runs in the forked child; never returns.
[[noreturn]] void run_child_guard_supervisor(int socket_fd);

}  // namespace zolt::base
