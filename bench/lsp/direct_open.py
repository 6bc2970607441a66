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
import subprocess
import sys
import time
import urllib.parse


class Server:
    def __init__(self, root):
        self.process = subprocess.Popen(["clangd"], cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.next_id = 0

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        return self.next_id

    def read(self):
        length = None
        while True:
            header = self.process.stdout.readline()
            if not header:
                raise SystemExit("clangd ended")
            header = header.strip()
            if not header:
                if length is not None:
                    break
                continue
            name, _, value = header.decode().partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        return json.loads(self.process.stdout.read(length))

    def wait(self, predicate):
        while True:
            message = self.read()
            # Requests from the server (progress tokens, configuration) get an empty answer.
            if "id" in message and "method" in message:
                self.send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            if predicate(message):
                return message

    def open_and_wait(self, path):
        uri = "file://" + urllib.parse.quote(path)
        with open(path) as f:
            text = f.read()
        start = time.monotonic()
        self.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                   "params": {"textDocument": {"uri": uri, "languageId": "cpp", "version": 1, "text": text}}})
        self.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri)
        return (time.monotonic() - start) * 1000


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
