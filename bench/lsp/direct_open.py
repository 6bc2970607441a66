#!/usr/bin/env python3
"""The peer of the open-to-diagnostics bench: clangd driven directly over its pipes, as the program
starts it (the same command, the folder as its working directory), by a minimal LSP client.

  direct_open.py SMALL.cpp BIG.cpp
starts clangd, opens SMALL (so the server is up and has answered once, as in the window, where a
small file opened first started it) and then BIG, and prints one JSON object:
{"startMs": start to the answer of "initialize", "warmMs": didOpen of SMALL to its diagnostics,
 "diagnosticsMs": didOpen of BIG to its first publishDiagnostics}.
"""
import json
import os
import sys
import time
import urllib.parse

from lsp_pipes import Server


def main():
    small, big = sys.argv[1], sys.argv[2]
    root = os.path.dirname(big)
    start = time.monotonic()
    server = Server(root)
    init = server.request("initialize", {"processId": os.getpid(), "rootUri": "file://" + urllib.parse.quote(root),
                                         "capabilities": {}, "clientInfo": {"name": "direct"}})
    server.wait(lambda m: m.get("id") == init and "method" not in m)
    start_ms = (time.monotonic() - start) * 1000
    server.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    warm_ms = server.open_and_wait(small)
    diagnostics_ms = server.open_and_wait(big)
    server.request("shutdown", None)
    server.send({"jsonrpc": "2.0", "method": "exit"})
    server.process.wait(timeout=10)
    print(json.dumps({"startMs": start_ms, "warmMs": warm_ms, "diagnosticsMs": diagnostics_ms}))


if __name__ == "__main__":
    main()
