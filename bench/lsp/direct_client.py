#!/usr/bin/env python3
"""The peer of the language server benchmark: clangd driven directly over its pipes by a minimal LSP
client, with the same framing and the same requests the program's page sends.

  direct_client.py FILE.c ROUNDS LINE CHARACTER
prints one JSON object: {"diagnosticsMs": from starting clangd to the first diagnostics of FILE,
"completionMs": [round trip of each completion request at LINE:CHARACTER (0-based)]}.
"""
import json
import os
import subprocess
import sys
import time
import urllib.parse


def main():
    path, rounds, line, character = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    root = os.path.dirname(path)
    uri = "file://" + urllib.parse.quote(path)
    start = time.monotonic()
    server = subprocess.Popen(["clangd"], cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    next_id = [0]

    def send(message):
        body = json.dumps(message).encode()
        server.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        server.stdin.flush()

    def request(method, params):
        next_id[0] += 1
        send({"jsonrpc": "2.0", "id": next_id[0], "method": method, "params": params})
        return next_id[0]

    def read():
        length = None
        while True:
            header = server.stdout.readline()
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
        return json.loads(server.stdout.read(length))

    def wait(predicate):
        while True:
            message = read()
            if "id" in message and "method" in message:
                send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            if predicate(message):
                return message

    init = request("initialize", {"processId": None, "rootUri": "file://" + urllib.parse.quote(root),
                                  "capabilities": {}, "clientInfo": {"name": "direct"}})
    wait(lambda m: m.get("id") == init and "method" not in m)
    send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    with open(path) as f:
        text = f.read()
    send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
          "params": {"textDocument": {"uri": uri, "languageId": "c", "version": 1, "text": text}}})
    wait(lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri)
    diagnostics_ms = (time.monotonic() - start) * 1000
    completions = []
    for _ in range(rounds):
        t = time.monotonic()
        rid = request("textDocument/completion", {"textDocument": {"uri": uri},
                                                  "position": {"line": line, "character": character}})
        wait(lambda m: m.get("id") == rid and "method" not in m)
        completions.append((time.monotonic() - t) * 1000)
    request("shutdown", None)
    send({"jsonrpc": "2.0", "method": "exit"})
    server.wait(timeout=10)
    print(json.dumps({"diagnosticsMs": diagnostics_ms, "completionMs": completions}))


if __name__ == "__main__":
    main()
