// A Browser pane following a dragged splitter, and the memory of each extra pane on the "default"
// profile. Run under a display (tests/browser/with_display).
//
// Placement: a worker sends placements as browser_place does (through the main-thread round trip), the
// width changing by a few pixels each time. Printed: placements per second, and the lag from sending a
// placement to the pane's native window getting the new size, in milliseconds and in 60 Hz frames, beside
// the same lag of the peer: a plain GTK overlay child (an event box without a page) moved by the overlay
// the same way. Memory: the proportional set size of this process and every web process it started, per
// extra pane loaded with a small page, beside the first pane's.
#include <dirent.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "browser/gui_call.h"
#include "browser/pane_table.h"
#include "browser/pane_view.h"
#include "browser/placement.h"
#include "browser/window_box.h"
#include "platform/main_thread.h"
#include "round_stats.h"

namespace {

using namespace zolt;
using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60.0;

GtkWidget* g_box = nullptr;

void pump_until(const std::function<bool()>& done) {
  while (!done()) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

using Sizes = std::vector<std::pair<Clock::time_point, int>>;

// Sends `rounds` placements from a worker, the width growing by one each time, and records every size the
// watched widget is given. The lag of a placement runs from its sending to the first size at least as wide
// (a drag is faster than the frames, so sizes in between are skipped). Answers the placements per second.
double drag(const std::function<void(int width)>& place, GtkWidget* watched, int rounds, std::vector<double>& lags) {
  constexpr int kBase = 300;
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(rounds));
  Sizes sizes;
  const gulong handler = g_signal_connect(
      watched, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* allocation, gpointer data) {
        static_cast<Sizes*>(data)->emplace_back(Clock::now(), allocation->width);
      }),
      &sizes);
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  std::thread worker([&] {
    for (int i = 0; i < rounds; ++i) {
      sent[static_cast<std::size_t>(i)] = Clock::now();
      place(kBase + i);
    }
    done = true;
  });
  pump_until([&] { return done.load(); });
  worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto settle = Clock::now() + std::chrono::milliseconds(500);
  pump_until([&] { return Clock::now() > settle; });
  g_signal_handler_disconnect(watched, handler);
  for (int i = 0; i < rounds; ++i) {
    const auto at = sent[static_cast<std::size_t>(i)];
    for (const auto& [when, width] : sizes) {
      if (when >= at && width >= kBase + i) {
        lags.push_back(std::chrono::duration<double, std::milli>(when - at).count());
        break;
      }
    }
  }
  return rounds / seconds;
}

long pss_kib(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return 0;
}

// This process and every process whose parent chain leads to it.
long tree_pss_kib() {
  const int self = getpid();
  long total = pss_kib(self);
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == self) continue;
    for (int at = pid, hops = 0; at > 1 && hops < 8; ++hops) {
      std::ifstream stat("/proc/" + std::to_string(at) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const auto close = text.rfind(')');
      if (close == std::string::npos) break;
      std::istringstream rest(text.substr(close + 2));
      char state;
      int parent = 0;
      rest >> state >> parent;
      if (parent == self) {
        total += pss_kib(pid);
        break;
      }
      at = parent;
    }
  }
  closedir(proc);
  return total;
}

std::string open_pane(const std::string& id, const std::string& folder) {
  browser::PaneViewRequest request;
  request.pane = id;
  request.browser_folder = folder;
  auto made = browser::create_browser_view(request);
  if (!made) return made.error();
  auto entry = browser::find_pane(id);
  browser::Placement live{0, 0, 600, 400, browser::PlacementMode::Live, {}};
  (void)browser::apply_placement(id, live);
  webkit_web_view_load_html((*entry)->web_view.get(),
                            "<title>bench</title><h1>A pane</h1><p>Some text to lay out.</p>", "http://bench.invalid/");
  bool loaded = false;
  const gulong handler = g_signal_connect(
      (*entry)->web_view.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
      }),
      &loaded);
  pump_until([&] { return loaded; });
  g_signal_handler_disconnect((*entry)->web_view.get(), handler);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  platform::mark_main_thread();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under tests/browser/with_display\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  const int extra_panes = argc > 2 ? std::atoi(argv[2]) : 4;
  char folder_template[] = "/tmp/zolt-browser-bench-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* main_view = webkit_web_view_new();
  gtk_box_pack_start(GTK_BOX(g_box), main_view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), g_box);
  gtk_widget_show_all(window);
  browser::set_window_box_source([]() -> std::expected<GtkBox*, std::string> { return GTK_BOX(g_box); });
  pump_until([] { return gtk_widget_get_allocated_width(g_box) > 100; });
  const long before = tree_pss_kib();
  if (auto failed = open_pane("bench-0", folder); !failed.empty()) {
    std::fprintf(stderr, "the pane did not open: %s\n", failed.c_str());
    return 1;
  }

  // The peer: a plain overlay child placed by the same overlay handler, without the round trip's page.
  GtkWidget* peer = gtk_event_box_new();
  auto* peer_rect = new browser::PaneRect{0, 0, 300, 200};
  g_object_set_data_full(G_OBJECT(peer), "zolt-place", peer_rect, [](gpointer r) { delete static_cast<browser::PaneRect*>(r); });
  gtk_overlay_add_overlay(browser::main_overlay()->overlay.get(), peer);
  gtk_widget_show(peer);

  auto entry = browser::find_pane("bench-0");
  GtkWidget* pane_view = GTK_WIDGET((*entry)->web_view.get());
  std::vector<double> pane_lags;
  const double pane_rate = drag(
      [](int width) {
        browser::Placement at{10, 10, width, 400, browser::PlacementMode::Live, {}};
        (void)browser::main_thread_call_now<bool>(5, [at] { return browser::apply_placement("bench-0", at); });
      },
      pane_view, rounds, pane_lags);
  std::vector<double> peer_lags;
  const double peer_rate = drag(
      [peer_rect](int width) {
        (void)browser::main_thread_call_now<bool>(5, [peer_rect, width]() -> browser::GuiAnswer<bool> {
          peer_rect->width = width;
          gtk_widget_queue_resize(GTK_WIDGET(browser::main_overlay()->overlay.get()));
          return false;
        });
      },
      peer, rounds, peer_lags);
  const auto pane_stats = bench::round_stats(pane_lags);
  const auto peer_stats = bench::round_stats(peer_lags);
  std::printf("placement: %.0f per second (peer %.0f, ratio %.2f); %zu of %d placements seen applied\n", pane_rate,
              peer_rate, peer_rate > 0 ? pane_rate / peer_rate : 0.0, pane_lags.size(), rounds);
  std::printf("lag to the native view's new size, min/median/max ms: %s = %.2f frames at median (peer %s, ratio %.2f)\n",
              bench::min_median_max(pane_stats).c_str(), pane_stats.median / kFrameMs,
              bench::min_median_max(peer_stats).c_str(),
              peer_stats.median > 0 ? pane_stats.median / peer_stats.median : 0.0);

  const long one = tree_pss_kib();
  for (int i = 1; i <= extra_panes; ++i) {
    if (auto failed = open_pane("bench-" + std::to_string(i), folder); !failed.empty()) {
      std::fprintf(stderr, "pane %d did not open: %s\n", i, failed.c_str());
      return 1;
    }
  }
  const auto settle = Clock::now() + std::chrono::seconds(2);
  pump_until([&] { return Clock::now() > settle; });
  const long all = tree_pss_kib();
  const double first_mib = (one - before) / 1024.0;
  const double extra_mib = extra_panes > 0 ? (all - one) / 1024.0 / extra_panes : 0.0;
  std::printf("memory: first pane %.1f MiB, each extra pane on \"default\" %.1f MiB (ratio %.2f)\n", first_mib,
              extra_mib, first_mib > 0 ? extra_mib / first_mib : 0.0);
  std::printf("load average: %s\n", bench::load_average().c_str());
  return 0;
}
