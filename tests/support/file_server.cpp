/*
 * Answers HTTP requests on a loopback port from one background thread, one connection after
 * another. Tests register answers and read the counts from their own thread, under the mutex the
 * server thread also takes. Each connection gets one reply and is then closed.
 */
#include "support/file_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_client.h"

namespace zolt::test {

FileServer::FileServer() {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one; getsockname reads it
  // back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listener, 16);
  socklen_t length = sizeof address;
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // Started last, because serve() uses the listener at once.
  m_thread = std::thread([this] { serve(); });
}

FileServer::~FileServer() {
  // The flag and the shutdown end the loop; the descriptor is closed only after the join, when the
  // thread no longer polls it.
  m_stop = true;
  ::shutdown(m_listener, SHUT_RDWR);
  m_thread.join();
  ::close(m_listener);
}

void FileServer::set(const std::string& path, FileAnswer answer) {
  std::lock_guard lock(m_mutex);
  m_answers[path] = std::move(answer);
}

std::string FileServer::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", m_port, path);
}

int FileServer::hits(const std::string& path) {
  std::lock_guard lock(m_mutex);
  return m_hits[path];
}

void FileServer::serve() {
  while (!m_stop) {
    pollfd waiting{m_listener, POLLIN, 0};
    // The 100 ms limit makes the loop look at m_stop again even when no client comes.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto start = head.find(' ');
    const auto end = start == std::string::npos ? start : head.find(' ', start + 1);
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6, which gives the two characters "/a". A
    // malformed request counts under the empty path.
    const std::string path = end == std::string::npos ? "" : head.substr(start + 1, end - start - 1);
    FileAnswer answer{404, "not found"};
    {
      std::lock_guard lock(m_mutex);
      ++m_hits[path];
      // Copied, so the lock is free while a slow body is being sent.
      if (auto found = m_answers.find(path); found != m_answers.end()) answer = found->second;
    }
    std::string reply = fmt::format("HTTP/1.1 {} X\r\nConnection: close\r\n", answer.status);
    // Without the length the client can tell the end of the body only by the connection closing.
    if (answer.announce_length) reply += fmt::format("Content-Length: {}\r\n", answer.body.size());
    reply += "\r\n";
    send_all(client, reply);
    // Zero becomes the whole body, as a step of 0 would never end the loop. With 10 bytes and a
    // piece of 4 the writes are 4, 4 and 2.
    const std::size_t piece = answer.piece ? answer.piece : answer.body.size();
    for (std::size_t at = 0; at < answer.body.size() && !m_stop; at += piece) {
      send_all(client, std::string_view(answer.body).substr(at, piece));
      if (answer.pause.count()) std::this_thread::sleep_for(answer.pause);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
}

}  // namespace zolt::test
