/*
 * Answers one request per connection on a loopback socket. The start function binds and listens
 * before it launches the detached accept loop, so a client may connect as soon as it has the port.
 * That loop hands each accepted descriptor to a detached thread, which closes it once serve
 * returns, whether or not a reply went out.
 */
#define _GNU_SOURCE
#include "minimal_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kHeadMax = 16384 };

static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

static void serve(int fd) {
  char head[kHeadMax + 1];
  size_t used = 0;
  char* end = NULL;
  while (!end) {
    if (used == kHeadMax) return;
    ssize_t got = recv(fd, head + used, kHeadMax - used, 0);
    if (got <= 0) return;
    used += (size_t)got;
    /* strstr needs a terminated string; head has one byte beyond kHeadMax for this. */
    head[used] = '\0';
    end = strstr(head, "\r\n\r\n");
  }
  unsigned long length = 0;
  /* line points at the CRLF before a header, so the name starts at +2 and the value at +17 (2 +
     15). If the header repeats, the last one wins. */
  for (char* line = strstr(head, "\r\n"); line && line < end; line = strstr(line + 2, "\r\n")) {
    if (strncasecmp(line + 2, "content-length:", 15) == 0) length = strtoul(line + 17, NULL, 10);
  }
  /* Body bytes may arrive with the head: with used 120 and end at offset 96, 20 are already seen. */
  size_t body_seen = used - (size_t)(end + 4 - head);
  char buffer[8192];
  while (body_seen < length) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    body_seen += (size_t)got;
  }
  size_t sent = 0;
  while (sent < sizeof kReply - 1) {
    /* MSG_NOSIGNAL turns a peer's early close into an error return instead of a process-ending
       SIGPIPE. */
    ssize_t n = send(fd, kReply + sent, sizeof kReply - 1 - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += (size_t)n;
  }
  shutdown(fd, SHUT_WR);
}

static void* connection_thread(void* arg) {
  int fd = (int)(intptr_t)arg;
  serve(fd);
  close(fd);
  return NULL;
}

static void* accept_thread(void* arg) {
  int listener = (int)(intptr_t)arg;
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) continue;
    pthread_t thread;
    if (pthread_create(&thread, NULL, connection_thread, (void*)(intptr_t)fd) != 0) {
      close(fd);
      continue;
    }
    pthread_detach(thread);
  }
  return NULL;
}

uint16_t minimal_http_server_start(void) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return 0;
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  /* The zeroed sin_port makes bind pick a port; getsockname writes it back into address. */
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 128) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
    close(listener);
    return 0;
  }
  pthread_t thread;
  if (pthread_create(&thread, NULL, accept_thread, (void*)(intptr_t)listener) != 0) return 0;
  pthread_detach(thread);
  return ntohs(address.sin_port);
}
