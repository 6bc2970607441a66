#include "base/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

Result<void> start_background_thread(std::string name, std::function<void()> body) {
  return start_thread(std::move(name), [body = std::move(body)] {
    // A new thread starts at its creator's nice value; without privileges it can only become nicer.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::max(current_thread_nice(), kBackgroundNice));
    body();
  });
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
