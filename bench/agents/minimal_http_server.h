/* The peer the hook receiver is measured against: a minimal loopback HTTP server in plain C that
   serves each connection on its own thread, reads the head and the announced body and answers
   "200 OK" with no body. Nothing is checked: it is the floor any receiver of the same shape pays. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Binds 127.0.0.1 on a port the system picks, starts the accepting thread and answers the port
   (0 on failure). The server runs until the process ends. */
uint16_t minimal_http_server_start(void);

#ifdef __cplusplus
}
#endif
