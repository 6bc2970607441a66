// Admission of connections to a loopback service: a cap on all connections and a smaller share per
// peer, so that one client (slow or hostile) cannot take every slot and lock the others out.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zolt::base {

struct AdmissionLimits {
  std::size_t max_connections = 256;
  std::size_t max_per_peer = 64;
};

class ConnectionAdmission;

// One admitted connection's slot; given back when destroyed.
class AdmissionSlot {
 public:
  AdmissionSlot(std::shared_ptr<ConnectionAdmission> owner, std::string peer);
  AdmissionSlot(AdmissionSlot&& other) noexcept = default;
  AdmissionSlot& operator=(AdmissionSlot&& other) noexcept = default;
  AdmissionSlot(const AdmissionSlot&) = delete;
  AdmissionSlot& operator=(const AdmissionSlot&) = delete;
  ~AdmissionSlot();

 private:
  std::shared_ptr<ConnectionAdmission> m_owner;
  std::string m_peer;
};

// Counts the open connections of one service, in all and per peer. A peer is the client's source
// address: every loopback client may pick its own, so it is the finest identity TCP gives here.
class ConnectionAdmission : public std::enable_shared_from_this<ConnectionAdmission> {
 public:
  static std::shared_ptr<ConnectionAdmission> create(AdmissionLimits limits);

  // A slot for a connection from `peer`, or nothing when the service or the peer's share is full.
  std::optional<AdmissionSlot> admit(const std::string& peer);

  std::size_t open_connections() const;

 private:
  explicit ConnectionAdmission(AdmissionLimits limits) : m_limits(limits) {}
  friend class AdmissionSlot;
  void release(const std::string& peer);

  AdmissionLimits m_limits;
  mutable std::mutex m_mutex;
  std::size_t m_total = 0;
  std::map<std::string, std::size_t> m_per_peer;
};

// The source address of a connected socket ("127.0.0.1", "::1"); empty when it cannot be read.
std::string peer_address(int fd);

}  // namespace zolt::base
