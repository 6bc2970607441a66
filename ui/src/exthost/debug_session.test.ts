import { describe, expect, it } from "vitest";
import { DebugSession, type SessionView } from "./debug_session";

// The same adapter the extension-host tests and the window run, here in-process.
const adapterModule = new URL("../../../tests/fixtures/extensions/debug-tasks/adapter.cjs", import.meta.url).href;
const { createAdapter } = (await import(/* @vite-ignore */ adapterModule)) as { createAdapter: (send: (message: unknown) => void) => { handle(message: unknown): void } };

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
async function until(check: () => boolean, what: string) {
  for (let i = 0; i < 200; i++) {
    if (check()) return;
    await settle();
  }
  throw new Error(`never: ${what}`);
}

// A session wired to the fixture adapter, each way a turn of the event loop apart as over the host.
function wired(configuration: Record<string, unknown> = { type: "zoltmock", request: "launch", name: "Run", program: "/w/app.js" }) {
  const sent: any[] = [];
  const output: string[] = [];
  let ended = 0;
  let view: SessionView | null = null;
  const session: DebugSession = new DebugSession("s1", "Run", configuration, {
    send: (message) => {
      sent.push(message);
      setTimeout(() => adapter.handle(message), 0);
    },
    changed: (v) => (view = v),
    output: (category, text) => output.push(`${category}:${text}`),
    ended: () => ended++,
  });
  const adapter = createAdapter((message: unknown) => setTimeout(() => session.receive(message), 0));
  return { session, sent, output, view: () => view!, ended: () => ended };
}

describe("a debug session over the protocol", () => {
  it("starts in the order adapters expect, stops at the breakpoint and shows stack and variables", async () => {
    const s = wired();
    await s.session.start(new Map([["/w/app.js", [{ line: 5 }]]]));
    expect(s.sent.slice(0, 4).map((m) => m.command)).toEqual(["initialize", "launch", "setBreakpoints", "configurationDone"]);
    expect(s.sent[2].arguments).toMatchObject({ source: { path: "/w/app.js", name: "app.js" }, breakpoints: [{ line: 5 }], lines: [5] });
    await until(() => s.view().scopes.length > 0, "variables shown");
    const view = s.view();
    expect(view.state).toBe("stopped");
    expect(view.stopReason).toBe("breakpoint");
    expect(view.threads).toEqual([{ id: 1, name: "main thread" }]);
    expect(view.frames.map((f) => [f.name, f.path, f.line])).toEqual([["compute", "/w/app.js", 5], ["main", "/w/app.js", 1]]);
    expect(view.scopes[0].variables.map((v) => `${v.name}=${v.value}`)).toEqual(["answer=42", 'greeting="hello"']);
    expect(await s.session.evaluate("answer")).toBe("42");
    await expect(s.session.evaluate("nope")).rejects.toThrow("cannot evaluate nope");
  });

  it("steps a line, then continues to the end", async () => {
    const s = wired();
    await s.session.start(new Map([["/w/app.js", [{ line: 5 }]]]));
    await until(() => s.view().frames.length > 0, "stopped");
    await s.session.step("next");
    await until(() => s.view().state === "stopped" && s.view().frames[0]?.line === 6, "stopped a line further");
    await s.session.step("continue");
    await until(() => s.ended() === 1, "ended");
    expect(s.view().state).toBe("ended");
    expect(s.output).toContain("stdout:fixture program finished\n");
    expect(s.output).toContain("console:The program exited with code 0.\n");
    // Nothing more goes to an ended session's adapter.
    await expect(s.session.request("threads")).rejects.toThrow("has ended");
  });

  it("without breakpoints the program runs to its end", async () => {
    const s = wired();
    await s.session.start(new Map());
    await until(() => s.ended() === 1, "ended");
    expect(s.sent.map((m) => m.command)).toEqual(["initialize", "launch", "configurationDone"]);
  });

  it("a launch the adapter refuses fails the start even before it is initialized", async () => {
    const session: DebugSession = new DebugSession("s2", "Bad", { type: "x", request: "launch", name: "Bad" }, {
      send: (m: any) =>
        setTimeout(() => {
          if (m.command === "initialize") session.receive({ type: "response", request_seq: m.seq, command: m.command, success: true, body: {} });
          else session.receive({ type: "response", request_seq: m.seq, command: m.command, success: false, message: "program not found" });
        }, 0),
      changed: () => {},
      output: () => {},
      ended: () => {},
    });
    await expect(session.start(new Map())).rejects.toThrow("program not found");
  });

  it("a request without an answer fails after its time limit; ending fails the waiting ones", async () => {
    const session = new DebugSession("s3", "Mute", { type: "x", request: "launch", name: "Mute" }, { send: () => {}, changed: () => {}, output: () => {}, ended: () => {} }, 30);
    await expect(session.request("threads")).rejects.toThrow("threads timed out after 30 ms");
    const waiting = session.request("stackTrace");
    session.end();
    await expect(waiting).rejects.toThrow("has ended");
    expect(session.view.state).toBe("ended");
  });
});
