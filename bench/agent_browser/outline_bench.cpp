// The outline of a 30,000-node page: the accessibility tree fetched through the page command layer from
// a real Browser pane web view plus the outline walk, against headless Chromium's own accessibility tree
// dump of the same page (when a chromium program is installed: `apt-get install chromium`). Run under a display:
//   tests/browser/with_display build/release/bench/agent_browser/outline_bench [ROUNDS]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "agent_browser/page_commands.h"
#include "agent_browser/page_outline.h"
#include "browser/page_script_install.h"
#include "browser/page_server.h"
#include "browser/pane_table.h"
#include "platform/main_thread.h"
#include "round_stats.h"

namespace {

using namespace zolt;
using namespace std::chrono_literals;

// Both sides of the bench use this key: main files the web view under it in the pane table, and
// outline_once passes it to page_command as the target.
constexpr const char* kPane = "outline-bench";

// Runs the default GLib context on the calling thread without blocking in it, and sleeps 1 ms only
// when nothing was ready. The condition is tested again after each pass, so a callback that sets a
// flag ends the loop.
void pump_until(const std::function<bool()>& done) {
  while (!done()) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
}

// Moves blocking work to a second thread while the caller keeps dispatching GLib events. WebKitGTK
// delivers its answers through the main loop, so waiting for one on the main thread would stall
// it.
template <typename Work>
void off_main(Work work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  pump_until([&] { return done.load(); });
  // The join also makes everything the worker wrote visible here, so callers may read captured
  // plain variables afterwards.
  worker.join();
}

// One outline: fetch, index, walk. Answers the entry count, 0 on failure.
std::size_t outline_once(double& fetch_ms, double& walk_ms) {
  Result<Json> tree;
  fetch_ms =
      bench::time_ms([&] { tree = agent_browser::page_command(kPane, "Accessibility.getFullAXTree", Json::object()); });
  if (!tree) {
    std::fprintf(stderr, "the tree did not come: %s\n", tree.error().text().c_str());
    return 0;
  }
  std::vector<agent_browser::OutlineEntry> entries;
  // Building the id index counts towards the walk time, not only the traversal.
  walk_ms = bench::time_ms([&] {
    const Json& nodes = (*tree)["nodes"];
    agent_browser::OutlineContext context;
    context.page_url = agent_browser::value_text(agent_browser::ax_property(nodes[0], "url").value_or(""));
    // The index holds pointers into `tree`, so the tree must stay alive and unchanged until the
    // walk ends. If an id repeats, the later node wins.
    for (const Json& node : nodes) context.nodes_by_id[agent_browser::value_text(node["nodeId"])] = &node;
    agent_browser::outline_walk(context, nodes[0], 0, entries);
  });
  return entries.size();
}

std::vector<double> chromium_rounds(const std::string& url, int rounds) {
  const char* candidates[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser"};
  const char* program = nullptr;
  // The loop does not stop at a match: with both programs present, the last one is used.
  for (const char* candidate : candidates) {
    if (access(candidate, X_OK) == 0) program = candidate;
  }
  if (!program) return {};
  const std::string command =
      fmt::format("node {}/bench/agent_browser/chromium_ax_tree.mjs {} '{}' {}", ZOLT_SOURCE_DIR, program, url, rounds);
  std::vector<double> out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  // Each round is read as a pair: "12.5 300" adds 12.5 to the result and leaves 300 as the node
  // count. Reading stops at the first text that is not such a pair, or at the end.
  double ms = 0;
  std::size_t nodes = 0;
  while (std::fscanf(pipe, "%lf %zu", &ms, &nodes) == 2) out.push_back(ms);
  pclose(pipe);
  if (!out.empty()) std::printf("chromium tree: %zu nodes\n", nodes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and is raised to 1, so at least one round runs.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  gtk_init(nullptr, nullptr);
  platform::mark_main_thread();
  test::PageServer server(ZOLT_SOURCE_DIR "/tests/fixtures/browser");
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  browser::add_page_script(manager);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  // The view holds its own reference to the manager, so this one can go.
  g_object_unref(manager);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  browser::PaneEntry entry;
  entry.web_view = browser::GObjectRef<WebKitWebView>::take_ref(view);
  browser::pane_table()[kPane] = std::move(entry);

  const std::string url = server.url("/agent_big.html");
  bool finished = false;
  // The unary plus turns the lambda into a plain function pointer, which rules out captures; the
  // flag therefore travels as user data. Connecting before the load starts means the finish cannot
  // be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &finished);
  webkit_web_view_load_uri(view, url.c_str());
  pump_until([&] { return finished; });

  std::vector<double> fetches, walks, totals;
  std::size_t entries = 0;
  off_main([&] {
    for (int round = 0; round < rounds; ++round) {
      double fetch = 0, walk = 0;
      entries = outline_once(fetch, walk);
      if (entries == 0) return;
      fetches.push_back(fetch);
      walks.push_back(walk);
      // Summed per round, so the median total can differ from the sum of the medians: fetches 10,
      // 20, 30 with walks 3, 1, 2 give totals 13, 21, 32, median 21 rather than 22.
      totals.push_back(fetch + walk);
    }
  });
  // Empty only when the very first round failed, since a later failure keeps the rounds before it.
  if (totals.empty()) return 1;
  const auto ours = bench::round_stats(totals);
  std::printf("outline of %s: %zu entries; ms min/median/max: fetch %s, walk %s, total %s (limit %d s)\n", url.c_str(),
              entries, bench::min_median_max(bench::round_stats(fetches)).c_str(),
              bench::min_median_max(bench::round_stats(walks)).c_str(), bench::min_median_max(ours).c_str(),
              agent_browser::kPageCommandSeconds);
  const auto peer = chromium_rounds(url, rounds);
  if (peer.empty()) {
    std::printf("headless chromium: not installed, no ratio\n");
  } else {
    const auto theirs = bench::round_stats(peer);
    std::printf("headless chromium Accessibility.getFullAXTree ms min/median/max: %s\n",
                bench::min_median_max(theirs).c_str());
    // Our side includes the walk; 50 ms against 100 ms prints 0.50, so below 1 means ours is
    // faster.
    std::printf("ratio (ours / chromium, medians): %.2f\n", ours.median / theirs.median);
  }
  std::printf("load average: %s\n", bench::load_average().c_str());
  browser::pane_table().erase(kPane);
  gtk_widget_destroy(window);
  g_object_unref(context);
  return 0;
}
