/*
 * Asks the kernel over a netlink socket which user owns the far end of a loopback connection. Both
 * ends live on the same machine, so the peer's socket can be looked up by the connection's two
 * addresses, swapped round. The caller opens the lookup socket once and may reuse it for many
 * queries, but the queries must take turns, because the next datagram received is taken as the
 * answer. Any failure along the way yields no uid.
 */
#include "base/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace zolt::base {

namespace {

// Sent as one datagram, so the body must follow the header directly and nlmsg_len covers both.
struct Request {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// Copies the address and port of `address` into a diagnostics address; false for other families.
bool put_address(const sockaddr_storage& address, __be32* where, __be16* port) {
  if (address.ss_family == AF_INET) {
    // Address and port stay in network byte order, as the diagnostics fields expect. IPv4 fills
    // only the first of the four address words; the others keep the caller's zeros.
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    where[0] = v4.sin_addr.s_addr;
    *port = v4.sin_port;
    return true;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::memcpy(where, &v6.sin6_addr, sizeof v6.sin6_addr);
    *port = v6.sin6_port;
    return true;
  }
  return false;
}

}  // namespace

UniqueFd open_peer_lookup() {
  return UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

std::optional<std::uint32_t> loopback_peer_uid(int lookup, int fd) {
  if (lookup < 0) return std::nullopt;
  sockaddr_storage ours{}, theirs{};
  socklen_t length = sizeof ours;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &length) != 0) return std::nullopt;
  length = sizeof theirs;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) return std::nullopt;
  // The request has room for one family, which has to describe both ends.
  if (ours.ss_family != theirs.ss_family) return std::nullopt;

  // The socket asked about is the peer's: its own end is their address, its remote end is ours.
  Request request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without a dump flag this asks for one exact socket, so a single answer is expected.
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = static_cast<__u8>(ours.ss_family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  // Every state bit is set, so the request itself rules out no TCP state.
  request.body.idiag_states = ~0u;
  // The peer's socket is known only by its addresses, so the kernel is told not to check a cookie.
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // For a service on port 8080 and a client on port 50000, the source port is 50000 and the
  // destination port 8080.
  if (!put_address(theirs, request.body.id.idiag_src, &request.body.id.idiag_sport) ||
      !put_address(ours, request.body.id.idiag_dst, &request.body.id.idiag_dport)) {
    return std::nullopt;
  }
  sockaddr_nl kernel{};
  // The port id stays zero, which addresses the kernel itself.
  kernel.nl_family = AF_NETLINK;
  if (::sendto(lookup, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request)) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char answer[1'024];
  while (true) {
    // The kernel has answered by the time sendto returns; never wait here.
    const ssize_t got = ::recv(lookup, answer, sizeof answer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // Covers a failed receive, including one that finds nothing queued, as well as a truncated
    // header.
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    // A refusal, such as for a socket that no longer exists, arrives as an error message of
    // another type and ends here.
    if (!NLMSG_OK(header, static_cast<unsigned>(got)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
    // The body must be wholly present before its uid is read.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    return message->idiag_uid;
  }
}

}  // namespace zolt::base
