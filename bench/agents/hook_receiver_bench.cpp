// Hook receiver latency: 64 clients at once, each sending hook requests with a valid token one after
// another (a new connection each, as Claude Code's hooks do), against the real receiver in front of a
// real terminal and against a minimal thread-per-connection HTTP server in C that checks nothing.
// Interleaved rounds; prints p50 and p99 per server, the p99 ratio and the load average.
// Arguments: rounds (8), requests per client per round (40), clients (64).
#include "loopback_request.h"
#include "round_stats.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agents/hook_receiver.h"
#include "terminals/control.h"
#include "terminals/spawn.h"
#include "terminals/terminal_hook_sink.h"

extern "C" {
#include "minimal_http_server.h"
}

using namespace zolt;

namespace {

constexpr const char* kToken = "5f0c6a1e9b2d4c7a8e3f1b0d6c9a2e4f";

std::string hook_request(std::uint16_t port) {
  const std::string body = R"({"session_id":"0b3c0a51-7d2e-4d36-9c57-0e2f4b1d9a10","transcript_path":"/home/u/.claude/)"
                           R"(projects/p/0b3c0a51.jsonl","cwd":"/home/u/p","permission_mode":"default",)"
                           R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test",)"
                           R"("description":"Run the tests"}})";
  return fmt::format("POST /hook/PreToolUse HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
                     "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                     port, kToken, body.size(), body);
}

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
  std::size_t failed = 0;
};

Percentiles run_round(std::uint16_t port, int clients, int per_client) {
  const std::string request = hook_request(port);
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(clients));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      ready.fetch_add(1);
      while (ready.load() < clients) std::this_thread::yield();
      for (int i = 0; i < per_client; ++i) samples[static_cast<std::size_t>(c)].push_back(bench::timed_request(port, request, "HTTP/1.1 200 OK\r\n"));
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> all;
  Percentiles result;
  for (const auto& list : samples) {
    for (const double ms : list) {
      if (ms < 0) {
        ++result.failed;
      } else {
        all.push_back(ms);
      }
    }
  }
  std::sort(all.begin(), all.end());
  if (all.empty()) return result;
  result.p50 = all[all.size() / 2];
  result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return result;
}

std::string stats3(const std::vector<double>& values) {
  const auto stats = bench::round_stats(values);
  return fmt::format("{:.3f}/{:.3f}/{:.3f}", stats.min, stats.median, stats.max);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
  const int per_client = argc > 2 ? std::atoi(argv[2]) : 40;
  const int clients = argc > 3 ? std::atoi(argv[3]) : 64;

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
  if (!terminal) {
    std::fprintf(stderr, "no terminal: %s\n", app_error_message(terminal.error()).c_str());
    return 1;
  }
  auto ours = agents::start_hook_receiver(std::make_shared<terminals::TerminalHookSink>(table));
  const std::uint16_t peer = minimal_http_server_start();
  if (!ours || peer == 0) {
    std::fprintf(stderr, "a server did not start\n");
    return 1;
  }
  // One warm-up round each: thread stacks, socket buffers and the terminal's record exist afterwards.
  (void)run_round(*ours, clients, 5);
  (void)run_round(peer, clients, 5);

  std::vector<double> ours_p50, ours_p99, peer_p50, peer_p99;
  std::size_t failures = 0;
  for (int round = 0; round < rounds; ++round) {
    // The order alternates so that neither server always runs on a machine the other just warmed.
    for (int turn = 0; turn < 2; ++turn) {
      const bool receiver_turn = (round + turn) % 2 == 0;
      const auto result = run_round(receiver_turn ? *ours : peer, clients, per_client);
      failures += result.failed;
      (receiver_turn ? ours_p50 : peer_p50).push_back(result.p50);
      (receiver_turn ? ours_p99 : peer_p99).push_back(result.p99);
    }
  }

  const double ratio = bench::round_stats(ours_p99).median / bench::round_stats(peer_p99).median;
  std::printf("hook receiver vs minimal C HTTP server: %d clients at once, %d requests each per round, %d rounds\n",
              clients, per_client, rounds);
  std::printf("  receiver  p50 ms min/median/max %s   p99 ms %s\n", stats3(ours_p50).c_str(), stats3(ours_p99).c_str());
  std::printf("  C server  p50 ms min/median/max %s   p99 ms %s\n", stats3(peer_p50).c_str(), stats3(peer_p99).c_str());
  std::printf("  p99 ratio (median rounds) receiver/C server: %.2fx   (aim: <= 1.0x)\n", ratio);
  std::printf("  requests not answered 200 OK: %zu\n", failures);
  std::printf("  load average: %s\n", bench::load_average().c_str());
  std::fflush(stdout);
  (void)terminals::terminal_remove(table, terminal->id, nullptr);
  std::_Exit(0);
}
