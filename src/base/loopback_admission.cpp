/*
 * Counts open connections in total and per peer under one mutex, and ties each counted place to a
 * slot whose destructor gives it back through release(). admit() checks both caps before it raises
 * either count. A slot shares ownership of the counter, which therefore outlives it.
 * peer_address() turns a connected socket into address text without the port.
 */
#include "base/loopback_admission.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

namespace zolt::base {

AdmissionSlot::AdmissionSlot(std::shared_ptr<ConnectionAdmission> owner, std::string peer)
    : m_owner(std::move(owner)), m_peer(std::move(peer)) {}

AdmissionSlot::~AdmissionSlot() {
  // A moved-from slot has a null owner and gives nothing back.
  if (m_owner) m_owner->release(m_peer);
}

std::shared_ptr<ConnectionAdmission> ConnectionAdmission::create(AdmissionLimits limits) {
  return std::shared_ptr<ConnectionAdmission>(new ConnectionAdmission(limits));
}

std::optional<AdmissionSlot> ConnectionAdmission::admit(const std::string& peer) {
  {
    std::lock_guard lock(m_mutex);
    if (m_total >= m_limits.max_connections) return std::nullopt;
    std::size_t& mine = m_per_peer[peer];
    if (mine >= m_limits.max_per_peer) return std::nullopt;
    ++mine;
    ++m_total;
  }
  // shared_from_this() needs an object already owned by a shared_ptr, which create() provides.
  return AdmissionSlot(shared_from_this(), peer);
}

std::size_t ConnectionAdmission::open_connections() const {
  std::lock_guard lock(m_mutex);
  return m_total;
}

void ConnectionAdmission::release(const std::string& peer) {
  std::lock_guard lock(m_mutex);
  --m_total;
  const auto entry = m_per_peer.find(peer);
  if (entry == m_per_peer.end()) return;
  // Erasing at zero keeps the map from growing with each address ever seen.
  if (--entry->second == 0) m_per_peer.erase(entry);
}

std::string peer_address(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return {};
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return {};
  } else {
    return {};
  }
  return text;
}

}  // namespace zolt::base
