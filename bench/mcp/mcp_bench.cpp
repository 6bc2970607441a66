// MCP client: handshake, tool listing and one large tool result, over standard streams and over HTTP
// with event-stream answers, against the official TypeScript SDK's own client (bench/mcp/sdk-client.mjs)
// talking to the same fake servers. Interleaved rounds; prints min/median/max per phase, the ratio of
// medians (ours / SDK) and the load average. Then 20 fake servers started at once: the time until all
// have listed their tools, against the slowest of the same starts made one at a time.
// Arguments: rounds (5), result bytes (10000000), servers (20).
// Before running: `npm ci` in bench/mcp.
#include "round_stats.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/process.h"
#include "tools/mcp/http_transport.h"
#include "tools/mcp/mcp_client.h"
#include "tools/mcp/stdio_transport.h"

using namespace zolt;
using namespace std::chrono_literals;

namespace {

// Must be an absolute path, since the fake stdio server is started with "/" as its working
// directory and the SDK client in bench/mcp. Keep it first: the three paths below are built from
// it, and constants in one file are initialised in order of definition.
const std::string kSource = ZOLT_SOURCE_DIR;
const std::string kStdioServer = kSource + "/tests/fixtures/mcp/fake-stdio-server.mjs";
const std::string kHttpServer = kSource + "/tests/fixtures/mcp/fake-http-server.mjs";
const std::string kPeer = kSource + "/bench/mcp/sdk-client.mjs";

// Milliseconds of one client in one round. The field order matters: run_peer fills the struct by
// position, and main stores the fields at index 0, 1 and 2 to match its phase names.
struct Phases {
  double handshake = 0;
  double list = 0;
  double call = 0;
};

// Because it never returns, callers go on to use the value they have just tested without an else
// branch.
[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "mcp_bench: %s\n", text.c_str());
  std::exit(1);
}

// The client comes first because the transport is built around its callback; the transport is then
// installed in it. The returned client has not shaken hands yet, so mcp_initialize must come
// before any other request. Events are dropped by the empty handler.
std::shared_ptr<tools::McpClient> start_stdio_client(const std::string& node) {
  auto client = tools::McpClient::create([](tools::ClientEvent) {});
  tools::StdioSpawnRequest request{.program = node, .args = {kStdioServer}, .cwd = "/",
                                   .callback = client->transport_callback()};
  auto transport = tools::spawn_stdio_server(std::move(request));
  if (!transport) fail(app_error_message(transport.error()));
  client->install_transport(std::move(*transport));
  return client;
}

// Same order as for stdio, but no process is started: the server behind the URL must already be
// running.
std::shared_ptr<tools::McpClient> start_http_client(const std::string& url) {
  auto client = tools::McpClient::create([](tools::ClientEvent) {});
  auto transport = tools::make_http_transport({.url = url, .callback = client->transport_callback()});
  if (!transport) fail(app_error_message(transport.error()));
  client->install_transport(std::move(*transport));
  return client;
}

// The handshake includes the server's start for standard streams, as it does for the SDK's client.
Phases run_ours(const std::function<std::shared_ptr<tools::McpClient>()>& make, std::size_t bytes) {
  Phases phases;
  std::shared_ptr<tools::McpClient> client;
  // The client is declared outside the timed bodies because all three phases use the same
  // connection; making it counts towards the handshake.
  phases.handshake = bench::time_ms([&] {
    client = make();
    if (!client->mcp_initialize()) fail("initialize failed");
  });
  phases.list = bench::time_ms([&] {
    if (!client->mcp_list_tools()) fail("tools/list failed");
  });
  phases.call = bench::time_ms([&] {
    // The length check runs inside the timed body, so it takes the text by reference: copying ten
    // million bytes would be added to our figure.
    auto result = client->mcp_call_tool("big", {{"size", bytes}}, 600s);
    if (!result || result->content.at(0)["text"].get_ref<const std::string&>().size() != bytes) fail("tools/call failed");
  });
  // Closing comes after the last timed body, so shutdown is in none of the phases.
  client->close();
  return phases;
}

// Nothing is timed here: the script reports its own three figures as JSON on standard output, so
// the start of the client's own Node process is not added by this side.
Phases run_peer(const std::string& node, const std::string& kind, const std::string& target, std::size_t bytes) {
  base::SpawnOptions options;
  options.argv = {node, kPeer, kind, target, std::to_string(bytes)};
  options.cwd = kSource + "/bench/mcp";
  auto run = base::run_capture(options, 600'000);
  if (!run || !run->status.success()) fail("the SDK client failed: " + (run ? run->err : std::string()));
  const Json times = Json::parse(run->out);
  return {times["handshake"].get<double>(), times["list"].get<double>(), times["call"].get<double>()};
}

struct HttpServer {
  base::Process process;
  std::string base_url;
};

HttpServer start_http_server(const std::string& node) {
  base::SpawnOptions options;
  options.argv = {node, kHttpServer};
  options.stdin_mode = base::Stdio::Pipe;
  options.stdout_mode = base::Stdio::Pipe;
  auto process = base::Process::spawn(options);
  if (!process) fail("the fake HTTP server did not start");
  std::string line;
  char c;
  while (::read(process->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
  return {std::move(*process), "http://127.0.0.1:" + line + "/mcp?answer=sse"};
}

// Medians of 12 ms for ours and 30 ms for the SDK print a ratio of 0.40, so below 1 means ours is
// faster. A zero SDK median, as with no rounds, prints 0.00 instead of dividing.
void print_phase(const char* transport, const char* phase, std::vector<double> ours, std::vector<double> peer) {
  const auto a = bench::round_stats(std::move(ours));
  const auto b = bench::round_stats(std::move(peer));
  std::printf("%-6s %-10s ours %-22s SDK %-22s ratio %.2f\n", transport, phase, bench::min_median_max(a).c_str(),
              bench::min_median_max(b).c_str(), b.median > 0 ? a.median / b.median : 0.0);
}

// One server's start as the tool manager makes it: process, handshake, tool list.
void start_and_list(const std::string& node) {
  // Called from many threads at once in main, so each call has its own client and shares only the
  // constant path of node.
  auto client = start_stdio_client(node);
  if (!client->mcp_initialize() || !client->mcp_list_tools()) fail("a server did not start");
  client->close();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::size_t bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000'000;
  const int servers = argc > 3 ? std::atoi(argv[3]) : 20;
  auto node_found = tools::resolve_stdio_command("node");
  if (!node_found) fail("node is not on PATH");
  const std::string node = *node_found;

  // One HTTP server serves every round, while each stdio run starts its own; the HTTP handshake
  // therefore holds no server start.
  HttpServer http = start_http_server(node);
  std::vector<double> ours_stdio[3], peer_stdio[3], ours_http[3], peer_http[3];
  auto keep = [](std::vector<double> (&into)[3], const Phases& phases) {
    into[0].push_back(phases.handshake);
    into[1].push_back(phases.list);
    into[2].push_back(phases.call);
  };
  for (int round = 0; round < rounds; ++round) {
    // Round 2 uses "session=ours2" and "session=peer2", so no two runs share a URL.
    const std::string ours_url = fmt::format("{}&session=ours{}", http.base_url, round);
    const std::string peer_url = fmt::format("{}&session=peer{}", http.base_url, round);
    keep(ours_stdio, run_ours([&] { return start_stdio_client(node); }, bytes));
    keep(peer_stdio, run_peer(node, "stdio", kStdioServer, bytes));
    keep(ours_http, run_ours([&] { return start_http_client(ours_url); }, bytes));
    keep(peer_http, run_peer(node, "http", peer_url, bytes));
  }
  std::printf("MCP client, %d interleaved rounds, result of %zu bytes; milliseconds min/median/max\n", rounds, bytes);
  const char* names[3] = {"handshake", "list", "call"};
  for (int i = 0; i < 3; ++i) print_phase("stdio", names[i], ours_stdio[i], peer_stdio[i]);
  for (int i = 0; i < 3; ++i) print_phase("http", names[i], ours_http[i], peer_http[i]);

  std::vector<double> singles;
  for (int i = 0; i < servers; ++i) singles.push_back(bench::time_ms([&] { start_and_list(node); }));
  // The slowest single start is the yardstick: 600 ms together against 400 ms gives 1.50, and a
  // ratio near 1 means that starting side by side costs little extra.
  const double slowest = bench::round_stats(singles).max;
  // The joins belong inside the timed body: the figure runs from creating the first thread until
  // the last server has listed its tools and its client has closed.
  const double together = bench::time_ms([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < servers; ++i) threads.emplace_back([&] { start_and_list(node); });
    for (auto& thread : threads) thread.join();
  });
  std::printf("%d servers at once: all listed after %.1f ms; slowest single start %.1f ms; ratio %.2f\n", servers,
              together, slowest, together / slowest);
  // Read at the end, so the one-minute figure includes the load this benchmark has just made.
  std::printf("load average: %s\n", bench::load_average().c_str());
  return 0;
}
