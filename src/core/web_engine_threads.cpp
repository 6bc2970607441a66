#include "core/web_engine_threads.h"

#include <string>
#include <thread>

#include "base/engine_environment.h"

namespace zolt::core {

namespace {

// Two: one marker beside the collector, the compilers' threads at their least; the page's keys and
// start-up measured the same as with the machine's fifteen (docs/architecture/startup.md).
constexpr int kEngineCores = 2;

}  // namespace

int web_engine_cores(int cores) { return cores > kEngineCores ? kEngineCores : 0; }

void cap_web_engine_threads() {
  const int cores = web_engine_cores(static_cast<int>(std::thread::hardware_concurrency()));
  if (cores > 0) base::set_for_engine_only("WTF_numberOfProcessorCores", std::to_string(cores));
}

}  // namespace zolt::core
