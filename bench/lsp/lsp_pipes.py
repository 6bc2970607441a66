"""A minimal LSP client over a language server's pipes, for the benchmarks' direct runs: the framing
the program's page uses, and an empty answer to each request the server sends."""
import json
import subprocess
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
