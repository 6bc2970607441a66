import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LspConnection, LspRequestError, traceText } from "./connection";

// A connection whose sends are recorded as parsed messages.
function connected(trace = false) {
  const sent: any[] = [];
  const log: string[] = [];
  const connection = new LspConnection({
    send: async (text) => {
      sent.push(JSON.parse(text));
    },
    log: (line) => log.push(line),
    trace: () => trace,
  });
  connection.markStarted();
  return { connection, sent, log };
}

// Lets queued promise work run (the timers are fake, so no timeout may be used here).
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe("language server connection", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());

  it("numbers requests from 1 and resolves each by its id, in any order", async () => {
    const { connection, sent } = connected();
    const first = connection.request("a");
    const second = connection.request("b", { x: 1 });
    await flush();
    expect(sent.map((m) => [m.id, m.method])).toEqual([[1, "a"], [2, "b"]]);
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 2, result: "two" }));
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 1, error: { code: -1, message: "bad" } }));
    await expect(second).resolves.toBe("two");
    await expect(first).rejects.toMatchObject({ message: "bad", code: -1 });
  });

  it("fails before the start and after the close", async () => {
    const idle = new LspConnection({ send: async () => {} });
    await expect(idle.request("x")).rejects.toThrow("server not started");
    const { connection } = connected();
    const open = connection.request("y");
    connection.close("language server exited");
    await expect(open).rejects.toThrow("language server exited");
    await expect(connection.request("z")).rejects.toThrow("connection closed");
  });

  it("times out with the method and limit, and drops the late answer", async () => {
    const { connection } = connected();
    const request = connection.request("textDocument/hover", {}, { timeoutMs: 50 });
    vi.advanceTimersByTime(50);
    await expect(request).rejects.toThrow("textDocument/hover timed out after 50 ms");
    expect(() => connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 1, result: 1 }))).not.toThrow();
  });

  it("cancels with $/cancelRequest and code -32800", async () => {
    const { connection, sent } = connected();
    const controller = new AbortController();
    const request = connection.request("slow", {}, { signal: controller.signal });
    controller.abort();
    await expect(request).rejects.toMatchObject({ code: -32800, message: "cancelled" });
    await flush();
    expect(sent[1]).toEqual({ jsonrpc: "2.0", method: "$/cancelRequest", params: { id: 1 } });
  });

  it("answers the server's requests: handled, unknown, failing", async () => {
    const { connection, sent } = connected();
    connection.onRequest("workspace/configuration", (p) => p.items.map(() => null));
    connection.onRequest("boom", () => {
      throw new Error("broke");
    });
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 5, method: "workspace/configuration", params: { items: [{}, {}] } }));
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: "s", method: "nope" }));
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 6, method: "boom" }));
    await flush();
    await flush();
    expect(sent).toContainEqual({ jsonrpc: "2.0", id: 5, result: [null, null] });
    expect(sent).toContainEqual({ jsonrpc: "2.0", id: "s", error: { code: -32601, message: "Unhandled method nope" } });
    expect(sent).toContainEqual({ jsonrpc: "2.0", id: 6, error: { code: -32603, message: "broke" } });
  });

  it("runs notification handlers and survives text that is not JSON", () => {
    const { connection, log } = connected();
    const seen: unknown[] = [];
    connection.onNotification("textDocument/publishDiagnostics", (p) => seen.push(p));
    connection.receive("not json");
    connection.receive(JSON.stringify({ jsonrpc: "2.0", method: "textDocument/publishDiagnostics", params: { uri: "u" } }));
    expect(seen).toEqual([{ uri: "u" }]);
    expect(log[0]).toContain("not JSON");
  });

  it("keeps the order of sends even when the transport answers out of order", async () => {
    const order: string[] = [];
    let release: () => void = () => {};
    const connection = new LspConnection({
      send: (text) => {
        order.push(JSON.parse(text).method);
        return order.length === 1 ? new Promise<void>((r) => (release = r)) : Promise.resolve();
      },
    });
    connection.markStarted();
    connection.notify("first");
    connection.notify("second");
    await flush();
    expect(order).toEqual(["first"]);
    release();
    await flush();
    expect(order).toEqual(["first", "second"]);
  });

  // A transport whose calls are recorded as lists of methods with their numbers, settled by the test.
  function batched() {
    const calls: { methods: string[]; order: number; settle(ok: boolean): void }[] = [];
    const call = (texts: string[], order: number) =>
      new Promise<void>((resolve, reject) =>
        calls.push({
          methods: texts.map((t) => JSON.parse(t).method ?? `answer ${JSON.parse(t).id}`),
          order,
          settle: (ok) => (ok ? resolve() : reject(new Error("refused"))),
        }),
      );
    const connection = new LspConnection({ send: (text) => call([text], 0), sendMany: call });
    connection.markStarted();
    return { connection, calls };
  }

  it("sends what was made in one task as one numbered call, and the next task's at once, without waiting for an answer", async () => {
    const { connection, calls } = batched();
    connection.notify("initialized");
    connection.notify("textDocument/didOpen", { textDocument: { uri: "file:///w/a.c" } });
    const symbols = connection.request("textDocument/documentSymbol");
    await flush();
    expect(calls.map((c) => [c.order, c.methods])).toEqual([[1, ["initialized", "textDocument/didOpen", "textDocument/documentSymbol"]]]);
    // The first call is still on its way (a busy page takes its answer in late): the next goes anyway,
    // the unknown request's error answer among it, where it was made.
    connection.notify("textDocument/didChange");
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 9, method: "workspace/configuration", params: { items: [{}] } }));
    const hover = connection.request("textDocument/hover");
    await flush();
    expect(calls.map((c) => [c.order, c.methods])).toEqual([
      [1, ["initialized", "textDocument/didOpen", "textDocument/documentSymbol"]],
      [2, ["textDocument/didChange", "answer 9", "textDocument/hover"]],
    ]);
    calls[1].settle(true);
    calls[0].settle(true);
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 1, result: [] }));
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 2, result: { contents: "x" } }));
    await expect(symbols).resolves.toEqual([]);
    await expect(hover).resolves.toEqual({ contents: "x" });
  });

  it("fails the requests of a refused call and still sends the ones behind it", async () => {
    const { connection, calls } = batched();
    const first = connection.request("a");
    const second = connection.request("b");
    await flush();
    const third = connection.request("c");
    calls[0].settle(false);
    await expect(first).rejects.toThrow("refused");
    await expect(second).rejects.toThrow("refused");
    await flush();
    expect(calls.map((c) => [c.order, c.methods])).toEqual([[1, ["a", "b"]], [2, ["c"]]]);
    calls[1].settle(true);
    connection.receive(JSON.stringify({ jsonrpc: "2.0", id: 3, result: 3 }));
    await expect(third).resolves.toBe(3);
  });

  it("traces both directions, cut to 4000 characters", async () => {
    const { connection, log } = connected(true);
    connection.notify("initialized", {});
    connection.receive(JSON.stringify({ jsonrpc: "2.0", method: "x" }));
    await flush();
    expect(log[0].startsWith("→ ")).toBe(true);
    expect(log[1].startsWith("← ")).toBe(true);
    expect(traceText("a".repeat(4001))).toBe(`${"a".repeat(4000)}…`);
    expect(new LspRequestError("m", 3).code).toBe(3);
  });
});
