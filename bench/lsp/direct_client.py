#!/usr/bin/env python3
"""The peer of the language server benchmark: clangd driven directly over its pipes by a minimal LSP
client, with the same framing and the same requests the program's page sends.

  direct_client.py FILE.c ROUNDS LINE CHARACTER
prints one JSON object: {"diagnosticsMs": from starting clangd to the first diagnostics of FILE,
"completionMs": [round trip of each completion request at LINE:CHARACTER (0-based)]}.
"""
import json
import os
import sys
import time
import urllib.parse

from lsp_pipes import Server


def main():
    path, rounds, line, character = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    root = os.path.dirname(path)
    uri = "file://" + urllib.parse.quote(path)
    start = time.monotonic()
    server = Server(root)
    init = server.request("initialize", {"processId": None, "rootUri": "file://" + urllib.parse.quote(root),
                                         "capabilities": {}, "clientInfo": {"name": "direct"}})
    server.wait(lambda m: m.get("id") == init and "method" not in m)
    server.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    with open(path) as f:
        text = f.read()
    server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "c", "version": 1, "text": text}}})
    server.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri)
    diagnostics_ms = (time.monotonic() - start) * 1000
    completions = []
    for _ in range(rounds):
        t = time.monotonic()
        rid = server.request("textDocument/completion", {"textDocument": {"uri": uri},
                                                         "position": {"line": line, "character": character}})
        server.wait(lambda m: m.get("id") == rid and "method" not in m)
        completions.append((time.monotonic() - t) * 1000)
    server.request("shutdown", None)
    server.send({"jsonrpc": "2.0", "method": "exit"})
    server.process.wait(timeout=10)
    print(json.dumps({"diagnosticsMs": diagnostics_ms, "completionMs": completions}))


if __name__ == "__main__":
    main()
