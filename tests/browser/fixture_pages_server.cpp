/*
 * Serves files of one folder over loopback HTTP from a single background thread. The constructor
 * binds and listens before it starts the thread, so a URL can be used as soon as the object
 * exists. The thread polls for a client, answers one request and closes the connection, then takes
 * the next, so clients are served one at a time. The destructor sets the shared stop flag and
 * joins the thread before the listener is closed.
 */
#include "fixture_pages_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zolt::test {

namespace {

// One send may take only part of the bytes, so the loop continues from what was accepted.
// MSG_NOSIGNAL turns a client that has gone away into an error return instead of a SIGPIPE that
// would end the test process.
void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string content_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

}  // namespace

FixturePagesServer::FixturePagesServer(std::string folder) : m_folder(std::move(folder)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The port in the zeroed address is 0, so the kernel picks a free one and parallel test runs do
  // not collide. getsockname then reads back the chosen port for url().
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 16) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the fixture server could not listen");
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

FixturePagesServer::~FixturePagesServer() {
  m_stop = true;
  m_thread.join();
  ::close(m_listener);
}

std::string FixturePagesServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void FixturePagesServer::serve() {
  while (!m_stop) {
    pollfd wait{m_listener, POLLIN, 0};
    // The 100 ms limit lets the loop see the stop flag even when no client connects; an endless
    // wait would block the join in the destructor.
    if (::poll(&wait, 1, 100) <= 0) continue;
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void FixturePagesServer::answer(int client) {
  std::string head;
  char buffer[4096];
  // A request head may arrive in several pieces, so reading goes on until the blank line that ends
  // it. The size bound and the 5 second wait per piece keep a silent or endless client from
  // holding the only thread.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd wait{client, POLLIN, 0};
    if (::poll(&wait, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method;
  std::string path;
  line >> method >> path;
  // Without a question mark find gives npos and the whole path is kept; "/a.html?x=1" becomes
  // "/a.html".
  path = path.substr(0, path.find('?'));
  std::string extra;
  std::string file = path;
  if (path.starts_with("/download/")) {
    // The prefix "/download/" is 10 characters long, so "/download/a.bin" reads "/a.bin" from the
    // same folder and differs only in the attachment header.
    file = "/" + path.substr(10);
    extra = "Content-Disposition: attachment; filename=\"" + path.substr(10) + "\"\r\n";
  }
  std::ifstream in(m_folder + file, std::ios::binary);
  if (file.find("..") != std::string::npos || !in) {
    send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    return;
  }
  std::ostringstream body;
  body << in.rdbuf();
  const std::string bytes = body.str();
  send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: " + content_type(file) + "\r\n" + extra +
                       "Content-Length: " + std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n" + bytes);
}

}  // namespace zolt::test
