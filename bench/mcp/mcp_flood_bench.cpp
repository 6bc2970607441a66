// Memory while an MCP server floods what is not a message: the back end (the real command table and
// tool manager, events kept as an unread page queue would keep them) with one server printing
// `yes "this is not json at all"` on standard output, or the fake server answering while `yes` floods
// its standard error, for N seconds; the peer is the official TypeScript SDK's client connected to the
// same server for the same time (bench/mcp/sdk-flood.mjs). Each side's resident memory: the most seen
// minus the figure before the start. Interleaved rounds, min/median/max, the load average.
// Our client stops reading a server whose standard output floods (it is ended as a protocol error);
// the SDK's reads it to the end of the time. Arguments: rounds (3), seconds (30). Before running:
// `npm ci` in bench/mcp.
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "commands/commands.h"
#include "core/dispatcher.h"
#include "platform/channel.h"
#include "platform/events.h"
#include "headless_call.h"
#include "proc_figures.h"
#include "round_stats.h"

using namespace zolt;
namespace fs = std::filesystem;

namespace {

const std::string kSource = ZOLT_SOURCE_DIR;
const std::string kStdioServer = kSource + "/tests/fixtures/mcp/fake-stdio-server.mjs";
const std::string kPeer = kSource + "/bench/mcp/sdk-flood.mjs";

long rss_kib() {
  return bench::proc_figure_kib("/proc/self/status", "VmRSS:");
}

using bench::Answer;

// The flooding server's command line for a kind: "stdout" or "stderr".
std::vector<std::string> server_of(const std::string& kind) {
  if (kind == "stdout") return {"/bin/sh", "-c", "exec yes 'this is not json at all'"};
  return {"/bin/sh", "-c", "yes 'a debug line that is not json' >&2 & exec node " + kStdioServer};
}

// One round of ours in this (fresh) process: the growth in KiB, or -1.
double ours_round(const std::string& kind, int seconds) {
  std::string data_dir = (fs::temp_directory_path() / "zolt-mcp-flood-XXXXXX").string();
  if (!mkdtemp(data_dir.data())) return -1;
  // The events the page would get, kept as a page that never catches up would leave them queued.
  auto queued = std::make_shared<std::vector<std::string>>();
  auto queued_lock = std::make_shared<std::mutex>();
  platform::set_event_emitter([queued, queued_lock](std::string_view name, const Json& payload) {
    std::lock_guard lock(*queued_lock);
    queued->push_back(std::string(name) + payload.dump());
  });
  const auto back_end = bench::HeadlessBackEnd::open(data_dir);
  if (!back_end) return -1;
  const auto argv = server_of(kind);
  const Json input{{"name", "flood"},
                   {"transport", "stdio"},
                   {"command", argv[0]},
                   {"args", Json(std::vector<std::string>(argv.begin() + 1, argv.end()))},
                   {"enabled", true}};
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long before = rss_kib();
  long most = before;
  const Answer saved = back_end->call("mcp_server_save", Json{{"input", input}});
  if (!saved.ok) {
    std::fprintf(stderr, "mcp_server_save: %s\n", saved.value.dump().c_str());
    return -1;
  }
  const std::string id = saved.value["id"].get<std::string>();
  auto start = std::async(std::launch::async, [&] { return back_end->call("mcp_server_start", Json{{"id", id}}); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    most = std::max(most, rss_kib());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  (void)back_end->call("mcp_server_stop", Json{{"id", id}});
  const Answer start_answer = start.get();
  most = std::max(most, rss_kib());
  std::size_t events = 0;
  {
    std::lock_guard lock(*queued_lock);
    events = queued->size();
    // ZOLT_BENCH_VERBOSE=1 shows the events and the start's answer.
    if (std::getenv("ZOLT_BENCH_VERBOSE")) {
      for (const auto& event : *queued) std::fprintf(stderr, "    %s\n", event.substr(0, 200).c_str());
      std::fprintf(stderr, "  start: %s\n", start_answer.value.dump().substr(0, 300).c_str());
    }
  }
  std::fprintf(stderr, "  ours %s: %zu events queued for the page\n", kind.c_str(), events);
  back_end->runtime.wait_idle();
  fs::remove_all(data_dir);
  return static_cast<double>(most - before);
}

double ours_in_child(const std::string& self, const std::string& kind, int seconds) {
  const std::string command = fmt::format("{} --one-round {} {}", self, kind, seconds);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  double value = -1;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = -1;
  pclose(pipe);
  return value;
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double peer_round(const std::string& kind, int seconds) {
  std::string command = fmt::format("node {} {}", kPeer, seconds);
  for (const auto& arg : server_of(kind)) command += " " + shell_quoted(arg);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!got) return -1;
  const Json figures = Json::parse(line, nullptr, false);
  if (!figures.is_object()) return -1;
  return figures["most"].get<double>() - figures["before"].get<double>();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--one-round") == 0) {
    std::printf("%.1f\n", ours_round(argv[2], std::atoi(argv[3])));
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("resident memory grown while an MCP server floods for %d s, min/median/max over %d rounds:\n", seconds,
              rounds);
  for (const std::string kind : {"stdout", "stderr"}) {
    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
      const double a = ours_in_child(self, kind, seconds);
      const double b = peer_round(kind, seconds);
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "a round failed (ours %.1f, SDK %.1f)\n", a, b);
        return 1;
      }
      ours.push_back(a / 1024.0);
      peer.push_back(b / 1024.0);
    }
    const auto o = bench::round_stats(ours);
    const auto p = bench::round_stats(peer);
    std::printf("  flood on standard %s:\n", kind == "stdout" ? "output" : "error");
    std::printf("    ZOLTMIRVA back end: %s MiB\n", bench::min_median_max(o).c_str());
    std::printf("    TypeScript SDK client: %s MiB\n", bench::min_median_max(p).c_str());
    const std::string ratio = p.median >= 0.5 ? fmt::format("{:.2f}", o.median / p.median) : "n/a (SDK under 0.5 MiB)";
    std::printf("    ratio to the SDK (medians): %s; ratio to the aim of 20 MiB: %.2f; load average %s\n", ratio.c_str(),
                o.median / 20.0, bench::load_average().c_str());
  }
  return 0;
}
