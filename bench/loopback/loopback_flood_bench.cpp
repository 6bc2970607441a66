// A real client of each loopback service while a local process floods it with complete request heads
// that carry no token (200 new connections a second, each held open 2 s): the hook receiver, the voice
// receiver, the agents' browser tools, the single-instance listener and the media server, against the
// minimal thread-per-connection C server of bench/agents under the same flood (it answers every head).
// The real client sends one request at a time on a fresh connection, paced, and times each to the end
// of its answer. Interleaved rounds; prints p50 and p99 per service, min/median/max over rounds, the
// p99 against the C server's, and the load average.
// Arguments: rounds (3), requests per round (200), flood connections a second (200), hold ms (2000).
#include "loopback_request.h"
#include "round_stats.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agent_browser/tool_server.h"
#include "agents/hook_receiver.h"
#include "base/atomic_file.h"
#include "core/single_instance.h"
#include "dictation/voice_receiver.h"
#include "support/head_flood.h"
#include "terminals/control.h"
#include "terminals/spawn.h"
#include "terminals/terminal_hook_sink.h"
#include "webview_server/webview_server.h"

extern "C" {
#include "minimal_http_server.h"
}

using namespace zolt;

namespace {

constexpr const char* kToken = "5f0c6a1e9b2d4c7a8e3f1b0d6c9a2e4f";

// One service under test: where it listens, a real client's request, what a good answer starts with,
// and the flood's head (complete, without the token).
struct Service {
  std::string name;
  std::uint16_t port = 0;
  std::string request;
  std::string answer_prefix;
  std::string flood_head;
};

struct Round {
  double p50 = 0;
  double p99 = 0;
  std::size_t failed = 0;
};

Round run_round(const Service& service, int requests, int per_second, int hold_ms) {
  test::HeadFlood flood(service.port, service.flood_head, {.per_second = per_second, .hold_ms = hold_ms});
  // Let the flood reach its full hold before timing anything.
  while (flood.made() < static_cast<std::size_t>(per_second * hold_ms / 1000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<double> times;
  Round round;
  for (int i = 0; i < requests; ++i) {
    const double ms = bench::timed_request(service.port, service.request, service.answer_prefix);
    if (ms < 0) {
      ++round.failed;
    } else {
      times.push_back(ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::sort(times.begin(), times.end());
  if (times.empty()) return round;
  round.p50 = times[times.size() / 2];
  round.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  return round;
}

class KnownToken final : public agent_browser::BrowserToolHost {
 public:
  bool browser_token_known(std::string_view token) override { return token == kToken; }
  agent_browser::ToolResult call_browser_tool(const std::string&, const std::string&, const Json&) override { return {}; }
};

class NoWindow final : public core::InstanceHost {
 public:
  bool has_main_window() override { return false; }
  void leave_background() override {}
};

std::string post(std::string_view path, std::uint16_t port, std::string_view auth, std::string_view body) {
  return fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Content-Type: application/json\r\n"
                     "Content-Length: {}\r\n\r\n{}",
                     path, port, auth, body.size(), body);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 200;
  const int per_second = argc > 3 ? std::atoi(argv[3]) : 200;
  const int hold_ms = argc > 4 ? std::atoi(argv[4]) : 2'000;
  const std::string auth = fmt::format("Authorization: Bearer {}\r\n", kToken);
  std::vector<Service> services;

  auto table = std::make_shared<terminals::TerminalTable>();
  terminals::TerminalSpawnRequest spawn;
  spawn.program = "/bin/cat";
  spawn.cwd = "/tmp";
  spawn.title = "agent";
  spawn.agent = true;
  spawn.hook_token = kToken;
  std::uint32_t next_id = 0;
  auto terminal = terminals::spawn_terminal(table, [&] { return ++next_id; }, std::move(spawn), std::nullopt,
                                            std::nullopt);
  auto hook = agents::start_hook_receiver(std::make_shared<terminals::TerminalHookSink>(table));
  auto voice = dictation::start_voice_receiver([](const dictation::Utterance&) { return false; });
  auto tools = agent_browser::start_browser_tool_server(std::make_shared<KnownToken>());
  const auto data_dir = std::filesystem::temp_directory_path() / fmt::format("zolt-flood-bench-{}", ::getpid());
  std::filesystem::create_directories(data_dir);
  const auto instance_port = core::start_instance_listener(data_dir.string(), std::make_shared<NoWindow>());
  const auto instance_text = base::read_file((data_dir / "instance.json").string());
  const auto instance = instance_text ? core::parse_instance_file(*instance_text) : std::nullopt;
  auto media = webview_server::webview_server_start(
      std::make_shared<const webview_server::WebviewHandler>([](std::string_view, std::string_view) {
        return webview_server::WebviewReply{200, "text/plain", std::string("media")};
      }),
      webview_server::WebviewMode::CrossOrigin);
  const std::uint16_t peer = minimal_http_server_start();
  if (!terminal || !hook || !voice || !tools || !instance_port || !instance || !media || peer == 0) {
    std::fprintf(stderr, "a server did not start\n");
    return 1;
  }

  const std::string hook_body = R"({"session_id":"s","hook_event_name":"Stop"})";
  services.push_back({"C server (peer)", peer, post("/hook/Stop", peer, auth, hook_body), "HTTP/1.1 200 OK",
                      post("/hook/Stop", peer, "", hook_body)});
  services.push_back({"hook receiver", *hook, post("/hook/Stop", *hook, auth, hook_body), "HTTP/1.1 200 OK",
                      post("/hook/Stop", *hook, "", hook_body)});
  const std::string offer = R"({"text":"open the terminal"})";
  services.push_back({"voice receiver", voice->port,
                      post("/voice", voice->port, fmt::format("Authorization: Bearer {}\r\n", voice->state->token()), offer),
                      "HTTP/1.1 200 OK", post("/voice", voice->port, "", offer)});
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  services.push_back({"browser tools", *tools, post("/mcp", *tools, auth, ping), "HTTP/1.1 200 OK",
                      post("/mcp", *tools, "", ping)});
  services.push_back({"instance listener", *instance_port,
                      core::serialize_knock({instance->token, std::nullopt}), "closing\n",
                      core::serialize_knock({std::string(32, '0'), std::nullopt})});
  // The media server has no token: what it refuses is a head for no page of ours.
  services.push_back({"media server", *media,
                      fmt::format("GET /x HTTP/1.1\r\nHost: media.localhost:{}\r\nConnection: close\r\n\r\n", *media),
                      "HTTP/1.1 200 OK", fmt::format("GET /x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *media)});

  for (const auto& service : services) (void)run_round(service, 10, per_second, 200);  // warm-up
  std::vector<std::vector<double>> p50(services.size()), p99(services.size());
  std::size_t failed = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < services.size(); ++turn) {
      // Each round starts one service later, so none always runs on a machine another just warmed.
      const std::size_t which = (turn + static_cast<std::size_t>(round)) % services.size();
      const Round result = run_round(services[which], requests, per_second, hold_ms);
      failed += result.failed;
      p50[which].push_back(result.p50);
      p99[which].push_back(result.p99);
    }
  }

  std::printf("a real client beside %d heads without a token a second, each held %d ms: %d requests a round, %d rounds\n",
              per_second, hold_ms, requests, rounds);
  const double peer_p99 = bench::round_stats(p99[0]).median;
  for (std::size_t i = 0; i < services.size(); ++i) {
    const double median = bench::round_stats(p99[i]).median;
    std::printf("  %-18s p50 ms min/median/max %s   p99 ms %s   p99 / C server %.2fx   %s\n", services[i].name.c_str(),
                bench::min_median_max(bench::round_stats(p50[i])).c_str(),
                bench::min_median_max(bench::round_stats(p99[i])).c_str(), median / peer_p99,
                median < 50 ? "(aim < 50 ms: met)" : "(aim < 50 ms: NOT met)");
  }
  std::printf("  real requests without their answer: %zu\n", failed);
  std::printf("  load average: %s\n", bench::load_average().c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(data_dir);
  (void)terminals::terminal_remove(table, terminal->id, nullptr);
  std::_Exit(0);
}
