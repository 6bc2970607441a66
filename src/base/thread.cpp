#include "base/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>

#include "base/unicode.h"

namespace zolt::base {

namespace {

thread_local std::string t_thread_name;

std::thread make_thread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)]() mutable {
    t_thread_name = name;
    pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
    body();
  });
}

}  // namespace

std::string os_thread_name(const std::string& name) {
  if (name.size() <= 15) return name;
  std::string cut = name.substr(0, 15);
  cut.resize(cut.size() - incomplete_utf8_tail(cut));
  return cut;
}

const std::string& current_thread_name() { return t_thread_name; }

Result<std::thread> start_joinable_thread(std::string name, std::function<void()> body) {
  try {
    return make_thread(std::move(name), std::move(body));
  } catch (const std::system_error& error) {
    return std::unexpected(AppError::io(IoError::from_errno(error.code().value())));
  }
}

Result<void> start_thread(std::string name, std::function<void()> body) {
  std::thread thread = TRY(start_joinable_thread(std::move(name), std::move(body)));
  thread.detach();
  return {};
}

int current_thread_nice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? nice : 0;
}

namespace {

// The kernel's scheduling attributes (sched_setattr(2)) up to the fields this program sets; the C
// library has no declaration of its own everywhere.
struct SchedulingAttributes {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime_ns;  // for the normal policy: the turn the thread asks for (0: the default)
  std::uint64_t deadline_ns;
  std::uint64_t period_ns;
};

// A turn of a tenth of a millisecond, the shortest the kernel grants.
constexpr std::uint64_t kShortTurnNs = 100'000;
// The timer slack of a thread that asked for precise timers (the kernel's default is 50 us).
constexpr unsigned long kPreciseTimerSlackNs = 1'000;

// Threads and processes the thread starts later get the default turn (the kernel otherwise passes a
// custom one on to them: every shell and program a terminal starts, and every thread of the window's).
constexpr std::uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK (<linux/sched.h>)

bool set_current_thread_turn(int policy, int nice, std::uint64_t turn_ns) {
  SchedulingAttributes attributes{};
  attributes.size = sizeof attributes;
  attributes.policy = static_cast<std::uint32_t>(policy);
  attributes.flags = turn_ns != 0 ? kResetOnFork : 0;
  attributes.nice = nice;
  attributes.runtime_ns = turn_ns;
  return ::syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

}  // namespace

void lower_current_thread_priority() {
  const int nice = std::max(current_thread_nice(), kBackgroundNice);
  // Nice 19 in the normal class, not the idle class: on a machine whose processors are all busy
  // (a build beside it) an idle-class reader hardly ran at all, and the program writing to its
  // terminal waited on it.
  if (!set_current_thread_turn(SCHED_OTHER, nice, 0)) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

namespace {

// The calling thread's scheduling class, without the flag that children start in the default class.
int current_thread_policy() { return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; }

}  // namespace

void request_short_turns() {
  // The thread's class stays as it is: an idle-class thread that asked to be a normal one again would
  // be refused without privileges, and given it with them.
  const int policy = current_thread_policy();
  if (policy != SCHED_OTHER && policy != SCHED_BATCH && policy != SCHED_IDLE) return;
  set_current_thread_turn(policy, current_thread_nice(), kShortTurnNs);
}

void request_precise_timers() { ::prctl(PR_SET_TIMERSLACK, kPreciseTimerSlackNs, 0, 0, 0); }

Result<void> start_background_thread(std::string name, std::function<void()> body) {
  return start_thread(std::move(name), [body = std::move(body)] {
    // A new thread starts at its creator's nice value; without privileges it can only become nicer.
    lower_current_thread_priority();
    body();
  });
}

namespace {

// A thread at the program's priority that makes threads for others: a new thread takes its nice value
// from the thread that makes it.
class PriorityStarter {
 public:
  static PriorityStarter& instance() {
    static PriorityStarter* starter = new PriorityStarter();  // lives as long as the program
    return *starter;
  }

  void prepare() {
    std::lock_guard lock(m_mutex);
    if (m_running) return;
    if (start_thread("zolt-thread-starter", [this] { serve(); })) m_running = true;
  }

  Result<void> start(std::string name, std::function<void()> body) {
    std::future<Result<void>> made;
    {
      std::lock_guard lock(m_mutex);
      if (!m_running) return start_thread(std::move(name), std::move(body));
      std::promise<Result<void>> promise;
      made = promise.get_future();
      m_requests.push_back({std::move(name), std::move(body), std::move(promise)});
    }
    m_changed.notify_one();
    return made.get();
  }

 private:
  struct Request {
    std::string name;
    std::function<void()> body;
    std::promise<Result<void>> made;
  };

  void serve() {
    while (true) {
      Request request;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_requests.empty(); });
        request = std::move(m_requests.front());
        m_requests.pop_front();
      }
      request.made.set_value(start_thread(std::move(request.name), std::move(request.body)));
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Request> m_requests;
  bool m_running = false;
};

}  // namespace

void prepare_program_priority_starter() { PriorityStarter::instance().prepare(); }

Result<void> start_thread_at_program_priority(std::string name, std::function<void()> body) {
  return PriorityStarter::instance().start(std::move(name), std::move(body));
}

Result<void> run_on_thread_with_stack(std::string name, std::size_t stack_bytes, std::function<void()> body) {
  struct Start {
    std::string name;
    std::function<void()> body;
  };
  // std::thread cannot choose its stack size, so this one thread is made with pthreads directly.
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return std::unexpected(AppError::io(IoError::from_errno(error)));
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  Start start{std::move(name), std::move(body)};
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* raw) -> void* {
          auto* s = static_cast<Start*>(raw);
          t_thread_name = s->name;
          pthread_setname_np(pthread_self(), os_thread_name(s->name).c_str());
          s->body();
          return nullptr;
        },
        &start);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(AppError::io(IoError::from_errno(error)));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace zolt::base
