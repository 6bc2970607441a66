// Terminal figures: throughput of the whole output pipeline against a bare pty reader (the physical
// limit) in interleaved rounds, keystroke-to-echo latency while four other terminals print as fast as
// they can, and the back end's memory per idle terminal. Prints the figures, the ratios and the load.
// Arguments: megabytes per pass (200), noisy terminals (4), throughput rounds (6).
#include "round_stats.h"
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/thread.h"
#include "platform/channel.h"
#include "platform/page_queue.h"
#include "terminals/control.h"
#include "terminals/flood_priority.h"
#include "terminals/output_text.h"
#include "terminals/spawn.h"

using namespace zolt;
using namespace zolt::terminals;
using Clock = std::chrono::steady_clock;

namespace {

// Counts what reaches the channel, as the bridge would receive it (JSON built per message).
class CountingSink : public platform::ChannelSink {
 public:
  bool send(std::uint64_t, Json message) override {
    std::lock_guard lock(m_mutex);
    if (message["event"] == "exit") m_exited = true;
    if (message.contains("data")) {
      const auto& text = message["data"].get_ref<const std::string&>();
      m_bytes += text.size();
      if (!m_needle.empty() && text.find(m_needle) != std::string::npos) m_seen = true;
    }
    m_changed.notify_all();
    return true;
  }
  void wait_exit() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_exited; });
  }
  void expect(std::string needle) {
    std::lock_guard lock(m_mutex);
    m_needle = std::move(needle);
    m_seen = false;
  }
  bool wait_seen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_seen; });
  }
  std::size_t bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_bytes = 0;
  bool m_exited = false;
  std::string m_needle;
  bool m_seen = false;
};

// The way to the page as the program has it: the bridge's own page queue writes each data event out
// as JSON on the forwarder's thread and hands script-sized batches to a main loop of the bench's,
// which takes each batch at once (what the page does with it is measured by the page's own bench).
class PageSink {
 public:
  PageSink() : m_loop([this] { run_loop(); }) {
    m_queue = std::make_shared<platform::PageQueue>(
        [this](std::chrono::milliseconds delay, std::function<void()> work) { post(delay, std::move(work)); },
        [this](const std::string& batch, std::function<void()> ran) {
          {
            std::lock_guard lock(m_mutex);
            m_bytes += batch.size();
            if (batch.find(R"("event":"exit")") != std::string::npos) m_exited = true;
            if (!m_needle.empty() && !m_seen_at) {
              note_data(batch);
              if (m_text.find(m_needle) != std::string::npos) m_seen_at = Clock::now();
            }
            m_changed.notify_all();
          }
          ran();
        });
    m_queue->page_ready();
  }
  ~PageSink() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
      m_work_changed.notify_all();
    }
    m_loop.join();
  }
  std::shared_ptr<platform::ChannelSink> channel_sink() { return m_queue->sink_for_current_page(); }
  void wait_exit() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_exited; });
  }
  // Waits for a batch holding `needle` to reach the main loop; answers when it did.
  void expect(std::string needle) {
    std::lock_guard lock(m_mutex);
    m_needle = std::move(needle);
    m_seen_at.reset();
    m_text.clear();
  }
  std::optional<Clock::time_point> wait_seen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_seen_at.has_value(); });
    return m_seen_at;
  }
  // The JSON text handed to the page, all batches together.
  std::size_t bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes;
  }

 private:
  // Appends the data events' text in a batch to what has arrived since `expect`: an echo may come in
  // two reads and so in two events (the bench's keys are plain letters and digits, never escaped).
  void note_data(const std::string& batch) {
    static constexpr std::string_view kData = R"("data":")";
    for (auto at = batch.find(kData); at != std::string::npos; at = batch.find(kData, at)) {
      at += kData.size();
      const auto end = batch.find('"', at);
      if (end == std::string::npos) break;
      m_text.append(batch, at, end - at);
      at = end;
    }
  }
  void post(std::chrono::milliseconds delay, std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    m_work.emplace_back(Clock::now() + delay, std::move(work));
    m_work_changed.notify_all();
  }
  void run_loop() {
    pthread_setname_np(pthread_self(), "bench-main-loop");
    // As the program's main loop asks for (platform's run_application).
    base::request_short_turns();
    std::unique_lock lock(m_mutex);
    while (true) {
      m_work_changed.wait(lock, [&] { return m_stop || !m_work.empty(); });
      if (m_stop) return;
      const auto due = std::min_element(m_work.begin(), m_work.end(),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
      if (due->first > Clock::now()) {
        m_work_changed.wait_until(lock, due->first);
        continue;
      }
      auto work = std::move(due->second);
      m_work.erase(due);
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  // The loop waits on a condition of its own, so that work posted to it wakes the loop alone, as the
  // program's main loop is woken, and not also the bench's thread that waits for an echo.
  std::condition_variable m_work_changed;
  std::vector<std::pair<Clock::time_point, std::function<void()>>> m_work;
  std::size_t m_bytes = 0;
  bool m_exited = false;
  std::string m_needle;
  std::string m_text;
  std::optional<Clock::time_point> m_seen_at;
  bool m_stop = false;
  std::shared_ptr<platform::PageQueue> m_queue;
  std::thread m_loop;
};

struct Bench {
  std::shared_ptr<TerminalTable> table = std::make_shared<TerminalTable>();
  std::atomic<std::uint32_t> ids{0};

  TerminalInfo spawn(std::vector<std::string> argv, std::shared_ptr<platform::ChannelSink> sink) {
    TerminalSpawnRequest request;
    request.program = argv.front();
    request.args.assign(argv.begin() + 1, argv.end());
    request.cwd = "/tmp";
    request.cols = 120;
    request.rows = 40;
    auto info = spawn_terminal(table, [this] { return ++ids; }, std::move(request),
                               channel_sink(platform::Channel(1, std::move(sink))), std::nullopt);
    if (!info) {
      std::fprintf(stderr, "spawn failed: %s\n", app_error_message(info.error()).c_str());
      std::exit(1);
    }
    return *info;
  }
};

// This process's CPU time, all threads (the child writing into the pty is not counted).
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How the bare reader is scheduled. The program lowers a flooding terminal: its reader and forwarder go
// to nice 19 once a batch fills (and ask for short turns), and its child's session group goes to nice
// 19 after a second of flooding. `NicedAlike` applies the same rule, with the program's own helpers, to
// the bare reader and its `cat`.
enum class BareNice { Zero, NicedAlike };

// The same bytes drained from a bare pty by a minimal reader, on a thread of its own (a thread can only
// lower its own priority, never raise it again).
double bare_pty_seconds(const std::string& file, BareNice nice) {
  double elapsed = 0;
  std::thread reader([&] {
    auto pty = open_pty(40, 120);
    base::SpawnOptions options;
    options.argv = {"cat", file};
    options.stdin_fd = options.stdout_fd = options.stderr_fd = pty->slave.get();
    options.new_session = true;
    options.controlling_tty = true;
    const auto start = Clock::now();
    auto child = base::Process::spawn(options);
    pty->slave.reset();
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    std::optional<FloodPriority> flood;
    if (nice == BareNice::NicedAlike) {
      base::request_short_turns();
      flood.emplace(static_cast<std::uint32_t>(child->pid()));
    }
    bool lowered = false;
    while (true) {
      const ssize_t got = ::read(pty->master.get(), buffer.data(), buffer.size());
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
      if (!flood) continue;
      flood->note(static_cast<std::size_t>(got), Clock::now());
      if (!lowered && total >= kBatchBytes) {
        base::lower_current_thread_priority();
        lowered = true;
      }
    }
    elapsed = seconds_since(start);
    if (flood) flood->restore();
    child->wait();
    if (total == 0) std::exit(1);
  });
  reader.join();
  return elapsed;
}

std::string allowed_cpus() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Cpus_allowed_list:")) return line.substr(line.find_first_not_of(" \t", 18));
  }
  return "?";
}


struct Spread {
  double min, median, max;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
  return {values.front(), median, values.back()};
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;
  // A second argument changes the number of noisy terminals (to tell their load from the machine's).
  const int noisy_count = argc > 2 ? std::stoi(argv[2]) : 4;
  const int rounds = std::max(1, argc > 3 ? std::stoi(argv[3]) : 6);
  const std::string file = "/tmp/zolt-terminal-bench.txt";
  {
    std::ofstream out(file, std::ios::binary);
    std::string line;
    for (int i = 0; i < 99; ++i) line += static_cast<char>('!' + i % 90);
    line += '\n';
    for (std::size_t written = 0; written < megabytes * 1024 * 1024; written += line.size()) out << line;
  }

  // (a) Throughput, in interleaved rounds: each round times every side on the same file, and the order
  // of the sides turns from round to round, so that warm caches and the machine's other work fall on
  // all alike.
  std::printf("load average before: %s\n", zolt::bench::load_average().c_str());
  const auto throughput_time = zolt::bench::ProcessorTime::now();
  std::printf("all sides pinned alike (cores %s); the pipeline lowers a flooding terminal by the program's rule "
              "(reader and forwarder to nice 19 once a batch fills, the child's session group to nice 19 after a "
              "second of flooding): 'bare' reads at nice 0 throughout, 'bare niced alike' follows the same rule\n",
              allowed_cpus().c_str());
  Bench bench;
  const double mb = static_cast<double>(megabytes);
  std::vector<double> piped_rates, bare_rates, niced_rates, ratios, niced_ratios, piped_cpu, bare_cpu, niced_cpu;
  std::size_t channel_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    double bare = 0, niced = 0, piped = 0;
    const auto run_piped = [&] {
      PageSink sink;
      const double cpu = process_cpu_seconds();
      const auto start = Clock::now();
      const auto info = bench.spawn({"cat", file}, sink.channel_sink());
      sink.wait_exit();
      piped = seconds_since(start);
      piped_cpu.push_back((process_cpu_seconds() - cpu) * 1000.0 / mb);
      channel_bytes = sink.bytes();
      (void)terminal_remove(bench.table, info.id, nullptr);
    };
    const auto run_bare = [&](BareNice nice, double& seconds, std::vector<double>& cpu_per_mb) {
      const double cpu = process_cpu_seconds();
      seconds = bare_pty_seconds(file, nice);
      cpu_per_mb.push_back((process_cpu_seconds() - cpu) * 1000.0 / mb);
    };
    const std::function<void()> sides[] = {[&] { run_bare(BareNice::Zero, bare, bare_cpu); }, run_piped,
                                           [&] { run_bare(BareNice::NicedAlike, niced, niced_cpu); }};
    static const char* const names[] = {"bare", "pipeline", "bare niced alike"};
    const int first = round % 3;
    for (int i = 0; i < 3; ++i) sides[(first + i) % 3]();
    bare_rates.push_back(mb / bare);
    niced_rates.push_back(mb / niced);
    piped_rates.push_back(mb / piped);
    ratios.push_back(bare / piped);
    niced_ratios.push_back(niced / piped);
    std::printf("  round %d (%s first): pipeline %.0f MB/s, bare %.0f MB/s, bare niced alike %.0f MB/s; ratio %.2f, "
                "niced alike %.2f; CPU per MB pipeline %.2f ms, bare %.2f ms, bare niced alike %.2f ms\n",
                round + 1, names[first], mb / piped, mb / bare, mb / niced, bare / piped, niced / piped,
                piped_cpu.back(), bare_cpu.back(), niced_cpu.back());
  }
  const Spread piped_spread = spread_of(piped_rates), bare_spread = spread_of(bare_rates),
               niced_spread = spread_of(niced_rates), ratio_spread = spread_of(ratios),
               niced_ratio_spread = spread_of(niced_ratios);
  std::printf("throughput over %d rounds of %zu MB (%zu bytes of JSON handed to the page in the last): pipeline min/median/max "
              "%.0f/%.0f/%.0f MB/s, bare pty reader %.0f/%.0f/%.0f MB/s, niced alike %.0f/%.0f/%.0f MB/s\n",
              rounds, megabytes, channel_bytes, piped_spread.min, piped_spread.median, piped_spread.max,
              bare_spread.min, bare_spread.median, bare_spread.max, niced_spread.min, niced_spread.median,
              niced_spread.max);
  std::printf("throughput ratio pipeline/bare min/median/max %.2f/%.2f/%.2f (bare at nice 0; load average %s; %s)\n",
              ratio_spread.min, ratio_spread.median, ratio_spread.max, zolt::bench::load_average().c_str(),
              zolt::bench::steal_share(throughput_time, zolt::bench::ProcessorTime::now()).c_str());
  std::printf("throughput ratio pipeline/bare niced alike min/median/max %.2f/%.2f/%.2f (both by the flood rule)\n",
              niced_ratio_spread.min, niced_ratio_spread.median, niced_ratio_spread.max);
  // The machine's other work moves the rates a lot from round to round; the CPU the reading side
  // spends per megabyte (all of this process's threads: reader, forwarder, the page queue's loop;
  // not the child writing) moves much less, and tells what the pipeline's own work costs.
  const Spread piped_cpu_spread = spread_of(piped_cpu), bare_cpu_spread = spread_of(bare_cpu),
               niced_cpu_spread = spread_of(niced_cpu);
  std::printf("reading side's CPU per MB min/median/max: pipeline %.2f/%.2f/%.2f ms, bare pty reader %.2f/%.2f/%.2f ms, "
              "niced alike %.2f/%.2f/%.2f ms\n",
              piped_cpu_spread.min, piped_cpu_spread.median, piped_cpu_spread.max, bare_cpu_spread.min,
              bare_cpu_spread.median, bare_cpu_spread.max, niced_cpu_spread.min, niced_cpu_spread.median,
              niced_cpu_spread.max);
  std::remove(file.c_str());

  // (b) Keystroke-to-echo latency with four noisy terminals. The echo is timed as the program has it:
  // from the write into the terminal to the main loop handing the batch that holds it to the page,
  // through the real page queue (not to a thread of the bench's that waits for it). The noisy
  // terminals' output goes to observers, as a pane that fell behind a flood takes none of it. They have
  // flooded for a while before the first key, as beside a user's long-running floods (their threads and
  // sessions have given way by then).
  std::vector<std::uint32_t> noisy;
  for (int i = 0; i < noisy_count; ++i) noisy.push_back(bench.spawn({"yes", "noise noise noise noise"}, std::make_shared<CountingSink>()).id);
  PageSink echo_sink;
  const auto echo = bench.spawn({"cat"}, echo_sink.channel_sink());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> samples;
  const auto echo_time = zolt::bench::ProcessorTime::now();
  // 1,000 keys: the p99 is then the tenth slowest echo, not the third, and moves less from run to run.
  const int keys = 1000;
  for (int i = 0; i < keys; ++i) {
    const std::string key(1, static_cast<char>('a' + i % 26));
    const std::string marker = "k" + std::to_string(i) + key;
    echo_sink.expect(marker);
    const auto sent = Clock::now();
    (void)terminal_write_bytes(*bench.table, echo.id, marker);
    const auto seen = echo_sink.wait_seen(std::chrono::seconds(5));
    if (!seen) {
      std::fprintf(stderr, "no echo\n");
      return 1;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(*seen - sent).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string echo_steal = zolt::bench::steal_share(echo_time, zolt::bench::ProcessorTime::now());
  std::sort(samples.begin(), samples.end());
  const double p50 = samples[samples.size() / 2];
  const double p99 = samples[samples.size() * 99 / 100];
  std::printf("keystroke-to-echo (the write to the main loop's hand-over to the page, %d keys) with %d noisy terminals flooding "
              "for 2 s before: p50 %.2f ms, p99 %.2f ms, max %.2f ms (aim p99 < 10 ms; ratio to aim %.2f; load average %s; %s)\n",
              keys, noisy_count, p50, p99, samples.back(), p99 / 10.0, zolt::bench::load_average().c_str(), echo_steal.c_str());
  for (const auto id : noisy) (void)terminal_remove(bench.table, id, nullptr);
  (void)terminal_remove(bench.table, echo.id, nullptr);
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // (c) Memory per idle terminal in the back end (the shell's own memory is in its own process; what a
  // terminal pane costs the web process is measured by bench/ui/terminal_panes_bench.mjs).
  const long before = rss_kib();
  const int count = 50;
  for (int i = 0; i < count; ++i) bench.spawn({"cat"}, std::make_shared<CountingSink>());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = rss_kib();
  const double per = static_cast<double>(after - before) / count / 1024.0;
  std::printf("memory per idle terminal, back end only (web view not counted): %.2f MiB (aim < 2 MiB; ratio to aim "
              "%.2f; load average %s)\n",
              per, per / 2.0, zolt::bench::load_average().c_str());
  return 0;
}
