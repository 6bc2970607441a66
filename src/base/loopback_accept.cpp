#include "base/loopback_accept.h"

#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "base/thread.h"

namespace zolt::base {

void serve_loopback_connections(int listener, ConnectionAdmission& admission, const std::string& thread_name,
                                const std::function<void(UniqueFd&)>& serve) {
  while (true) {
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      // A listener that was shut down ends the loop; any other failure concerns one connection only.
      if (errno == EBADF || errno == EINVAL) return;
      continue;
    }
    auto slot = admission.admit(peer_address(connection.get()));
    if (!slot) continue;
    struct Job {
      UniqueFd connection;
      std::optional<AdmissionSlot> slot;
    };
    auto job = std::make_shared<Job>(Job{std::move(connection), std::move(slot)});
    // A thread that cannot start drops the job, which closes the connection and gives its slot back.
    (void)start_thread(thread_name, [job, serve] {
      serve(job->connection);
      job->slot.reset();
      job->connection.reset();
    });
  }
}

}  // namespace zolt::base
