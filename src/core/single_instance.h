// One instance per data directory: a second start hands its folder to the running instance over
// loopback, through the port and token the instance publishes in "instance.json".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::core {

// What the listener needs of the running application.
class InstanceHost {
 public:
  virtual ~InstanceHost() = default;
  virtual bool has_main_window() = 0;
  // Brings the main window back (posted to the GUI thread; does not wait).
  virtual void leave_background() = 0;
};

struct InstanceFile {
  std::uint16_t port = 0;
  std::string token;
  std::uint32_t pid = 0;
};

struct Knock {
  std::string token;
  std::optional<std::string> path;
};

// Parses "instance.json": all three keys required, unknown keys ignored.
std::optional<InstanceFile> parse_instance_file(std::string_view text);
std::string serialize_instance_file(const InstanceFile& instance);

// Parses a knock line: "token" required, "path" text or null or missing, no repeated keys, no trailing text.
std::optional<Knock> parse_knock(std::string_view line);
std::string serialize_knock(const Knock& knock);

// Second start: true when the running instance took the hand-over (the caller then exits with 0).
bool knock_running_instance(const std::string& data_dir, const std::optional<std::string>& open_path);

struct InstanceListenerOptions {
  // How long one whole hand-over (the knock line in, the reply out) may take.
  std::int64_t exchange_deadline_ms = 2'000;
  // A connection that sends nothing for this long is closed.
  std::int64_t first_byte_ms = 2'000;
  // Knocks answered at once, and connections whose knock is still arriving (when all are taken the
  // oldest is closed, so a slow client never keeps a real second start out).
  std::size_t max_serving = 16;
  std::size_t max_pending = 1'024;
};

// Binds the listener, publishes "instance.json" (0600) and starts the "zolt-instance" thread.
// Failures are printed and the program runs on without a listener. Answers the port when listening.
std::optional<std::uint16_t> start_instance_listener(const std::string& data_dir, std::shared_ptr<InstanceHost> host,
                                                     InstanceListenerOptions options = {});

// From now on knocks are answered "closing"; removes "instance.json" when it names this process.
void release_instance(const std::string& data_dir);

bool instance_closing();

}  // namespace zolt::core
