import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";

// The page side of delivery, against a stand-in for the program: its script calls come through the
// handler the bridge installs, and its fetch answers the bridge's own calls.
type Item = Record<string, unknown>;
let deliver: (batch: Item[]) => void = () => {};
const stored = new Map<number, unknown>();
const calls: string[] = [];
const bodies: string[] = [];

beforeAll(() => {
  (globalThis as Record<string, unknown>).window = {
    __ZOLT_INTERNALS__: {
      invokeKey: "k",
      ipc: "ipc://localhost/",
      setHandler: (handler: (batch: Item[]) => void) => (deliver = handler),
    },
  };
  globalThis.fetch = (async (url: string, init: { body: string }) => {
    const command = decodeURIComponent(url.slice("ipc://localhost/".length));
    calls.push(command);
    bodies.push(init.body);
    let value: unknown = true;
    if (command === "plugin:__bridge|fetch") {
      // The answer comes late, as a large one does: nothing after it may be handled first.
      await new Promise((resolve) => setTimeout(resolve, 20));
      value = stored.get(JSON.parse(init.body).id);
    }
    return new Response(JSON.stringify(value), { status: 200 });
  }) as typeof fetch;
});

afterAll(() => {
  delete (globalThis as Record<string, unknown>).window;
});

describe("delivery of queued items", () => {
  it("hands messages, fetched messages and the dropped notice to their channels in order", async () => {
    const { Channel, startBridge } = await import("./bridge");
    await startBridge();
    expect(calls).toContain("plugin:__bridge|ready");
    const seen: string[] = [];
    const a = new Channel<string>((m) => seen.push(`a:${m}`));
    a.ondropped = () => seen.push("a:dropped");
    const b = new Channel<string>((m) => seen.push(`b:${m}`));
    stored.set(9, "big");
    const cases: [Item, string | null][] = [
      [{ kind: "channel", id: a.id, message: "one" }, "a:one"],
      [{ kind: "channel", id: a.id, fetch: 9 }, "a:big"],
      [{ kind: "channel", id: b.id, message: "two" }, "b:two"],
      [{ kind: "channel", id: a.id, dropped: true }, "a:dropped"],
      // A channel without a dropped handler shrugs; one closed meanwhile hears nothing.
      [{ kind: "channel", id: b.id, dropped: true }, null],
      [{ kind: "channel", id: 999_999, message: "nobody" }, null],
      [{ kind: "channel", id: a.id, message: "three" }, "a:three"],
    ];
    deliver(cases.slice(0, 3).map(([item]) => item));
    deliver(cases.slice(3).map(([item]) => item));
    // Waited for, not timed: the fetched message's late answer may take longer on a busy machine.
    await vi.waitFor(() => expect(seen).toEqual(cases.map(([, want]) => want).filter((want) => want !== null)), { timeout: 10000 });
  });
  it("closing a channel tells the program once, so it lets go of what still waits for it", async () => {
    const { Channel, startBridge } = await import("./bridge");
    await startBridge();
    const seen: string[] = [];
    const c = new Channel<string>((m) => seen.push(m));
    const before = calls.length;
    c.close();
    c.close();
    await new Promise((resolve) => setTimeout(resolve, 10));
    const closes = calls.slice(before).map((command, i) => [command, bodies[before + i]]);
    expect(closes).toEqual([["plugin:__bridge|close", JSON.stringify({ id: c.id })]]);
    deliver([{ kind: "channel", id: c.id, message: "late" }]);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(seen).toEqual([]);
  });

  it("listens on the page alone, telling the program only of a close-request listener", async () => {
    const { listen, startBridge } = await import("./bridge");
    await startBridge();
    const seen: string[] = [];
    const before = calls.length;
    const off = await listen<string>("fs-changed", (p) => seen.push(`fs:${p}`));
    const offClose = await listen<string>("zolt://close-requested", () => seen.push("close"));
    expect(calls.slice(before)).toEqual(["plugin:event|listen"]);
    expect(JSON.parse(bodies[before]).event).toBe("zolt://close-requested");
    deliver([
      { kind: "event", event: "fs-changed", payload: "a" },
      { kind: "event", event: "zolt://close-requested", payload: null },
      { kind: "event", event: "other", payload: "x" },
    ]);
    await new Promise((resolve) => setTimeout(resolve, 10));
    off();
    offClose();
    deliver([{ kind: "event", event: "fs-changed", payload: "b" }]);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(seen).toEqual(["fs:a", "close"]);
  });
});
