// agents_detect against the fake agent programs: a cold detection (seven probes at once) measured
// against its peer, the slowest single agent probed alone and all seven probed one after another;
// and a cached answer, which should cost well under a millisecond.
//
//   agents_detect_bench [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agents/detection.h"
#include "base/time.h"
#include "commands/agents.h"

namespace {

using namespace zolt;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Body>
double time_ms(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string bin = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/bin";
  ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  const auto dirs = agents::agent_search_dirs();
  const auto home = agents::detection_home();

  // The peer: each agent probed alone, in turn.
  std::vector<double> slowest_runs, serial_runs;
  std::string slowest_id;
  for (int round = 0; round < rounds; ++round) {
    double slowest = 0, serial = 0;
    for (const auto& spec : agents::agent_catalogue()) {
      const double took = time_ms([&] { agents::probe_agent(spec, dirs, home); });
      serial += took;
      if (took > slowest) {
        slowest = took;
        slowest_id = spec.id;
      }
    }
    slowest_runs.push_back(slowest);
    serial_runs.push_back(serial);
  }

  AppState state;
  std::vector<double> cold_runs;
  for (int round = 0; round < rounds; ++round) {
    cold_runs.push_back(time_ms([&] { (void)commands::agents_detect_with(state, true, {}); }));
  }
  const int cached_calls = 2000;
  std::vector<double> cached_runs;
  for (int call = 0; call < cached_calls; ++call) {
    cached_runs.push_back(time_ms([&] { (void)commands::agents_detect_with(state, false, {}); }));
  }

  const double slowest = median(slowest_runs), serial = median(serial_runs), cold = median(cold_runs);
  const double cached = median(cached_runs);
  std::printf("agents_detect with seven fake programs (median of %d rounds)\n", rounds);
  std::printf("  peer: slowest agent alone (%s)      %8.1f ms\n", slowest_id.c_str(), slowest);
  std::printf("  peer: seven agents one after another  %8.1f ms\n", serial);
  std::printf("  cold detection (parallel)             %8.1f ms   ratio to slowest alone %.2f, to serial %.2f\n",
              cold, cold / slowest, cold / serial);
  std::printf("  cached answer (median of %d calls)  %8.3f ms   %s the 1 ms aim\n", cached_calls, cached,
              cached < 1.0 ? "within" : "over");
  return 0;
}
