import { describe, expect, it } from "vitest";
import { ExtHostConnection, unknownMethodWarning } from "./connection";

function connected() {
  const sent: any[] = [];
  const warnings: string[] = [];
  const connection = new ExtHostConnection({
    send: async (messages) => {
      for (const m of messages) sent.push(JSON.parse(m));
    },
    warn: (text) => warnings.push(text),
  });
  return { connection, sent, warnings };
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe("extension host connection", () => {
  it("numbers calls from 1 and settles each by its id with a value or an error", async () => {
    const { connection, sent } = connected();
    const first = connection.call("init", [{ a: 1 }]);
    const second = connection.call("activate", ["onCommand:x"]);
    await flush();
    expect(sent).toEqual([
      { t: "q", id: 1, m: "init", a: [{ a: 1 }] },
      { t: "q", id: 2, m: "activate", a: ["onCommand:x"] },
    ]);
    connection.receive(JSON.stringify({ t: "r", id: 2, e: { message: "boom", name: "TypeError", stack: "", code: "E1" } }));
    connection.receive(JSON.stringify({ t: "r", id: 1 }));
    await expect(first).resolves.toBeNull();
    await expect(second).rejects.toMatchObject({ message: "boom", name: "TypeError", code: "E1" });
  });

  it("answers an unknown method with the UnknownMethod error and logs a warning", async () => {
    const { connection, sent, warnings } = connected();
    connection.receive(JSON.stringify({ t: "q", id: 7, m: "window.fancy", a: [] }));
    await flush();
    expect(sent).toEqual([{ t: "r", id: 7, e: { message: "Unknown method: window.fancy", name: "UnknownMethod", stack: "" } }]);
    expect(warnings).toEqual([unknownMethodWarning("window.fancy")]);
    // An unknown notification is only logged.
    connection.receive(JSON.stringify({ t: "n", m: "window.other", a: [] }));
    await flush();
    expect(sent).toHaveLength(1);
    expect(warnings).toHaveLength(2);
  });

  it("answers handled requests with their value, null for none, and a thrown error", async () => {
    const { connection, sent } = connected();
    connection.onRequest("sum", ([a, b]) => (a as number) + (b as number));
    connection.onRequest("none", () => undefined);
    connection.onRequest("fail", async () => {
      const error = new Error("nope") as Error & { code: string };
      error.code = "ENOPE";
      throw error;
    });
    connection.receive(JSON.stringify({ t: "q", id: 1, m: "sum", a: [2, 3] }));
    connection.receive(JSON.stringify({ t: "q", id: 2, m: "none", a: [] }));
    connection.receive(JSON.stringify({ t: "q", id: 3, m: "fail", a: [] }));
    await flush();
    expect(sent[0]).toEqual({ t: "r", id: 1, v: 5 });
    expect(sent[1]).toEqual({ t: "r", id: 2, v: null });
    expect(sent[2]).toMatchObject({ t: "r", id: 3, e: { message: "nope", name: "Error", code: "ENOPE" } });
  });

  it("cancels both ways", async () => {
    const { connection, sent } = connected();
    // The host cancels a running request of ours: the handler's signal aborts.
    let aborted = false;
    connection.onRequest("slow", (_args, { signal }) => new Promise((resolve) => signal.addEventListener("abort", () => {
      aborted = true;
      resolve("stopped");
    })));
    connection.receive(JSON.stringify({ t: "q", id: 4, m: "slow", a: [] }));
    connection.receive(JSON.stringify({ t: "c", id: 4 }));
    await flush();
    expect(aborted).toBe(true);

    // We cancel a call: {t: "c"} goes out and the call fails as Canceled; a late answer is dropped.
    sent.length = 0;
    const controller = new AbortController();
    const call = connection.call("provide.hover", [], controller.signal);
    controller.abort();
    await expect(call).rejects.toMatchObject({ name: "Canceled" });
    await flush();
    expect(sent).toEqual([{ t: "q", id: 1, m: "provide.hover", a: [] }, { t: "c", id: 1 }]);
    connection.receive(JSON.stringify({ t: "r", id: 1, v: "late" }));

    // A token cancelled before the call: nothing is sent.
    const before = connection.call("x", [], AbortSignal.abort());
    await expect(before).rejects.toMatchObject({ name: "Canceled" });
    await flush();
    expect(sent).toHaveLength(2);
  });

  it("fails waiting and later calls once closed", async () => {
    const { connection, sent } = connected();
    const waiting = connection.call("init");
    connection.close("The extension host stopped");
    await expect(waiting).rejects.toThrow("The extension host stopped");
    await expect(connection.call("activate")).rejects.toThrow("The extension host stopped");
    connection.notify("docs.open", []);
    await flush();
    expect(sent).toHaveLength(1);
  });

  it("ignores errors of notification handlers and text that is not JSON", async () => {
    const { connection, warnings } = connected();
    connection.onNotification("boom", () => {
      throw new Error("x");
    });
    expect(() => connection.receive(JSON.stringify({ t: "n", m: "boom", a: [] }))).not.toThrow();
    connection.receive("{not json");
    expect(warnings[0]).toMatch(/not JSON/);
  });
});
