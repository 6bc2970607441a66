import { beforeEach, describe, expect, it } from "vitest";
import { ExtHost, RESTART_BUTTON, type HostDeps, type HostEvent, type StartReason } from "./host";
import { recordExit, exitTexts, TOO_MANY_EXITS_QUESTION, EXIT_WINDOW_MS } from "./restart_policy";
import { HOST_CHANNEL, resetExtHostStore, useExtHost } from "./store";

const flush = async () => {
  for (let i = 0; i < 50; i++) await Promise.resolve();
};

const hello = { id: "pub.hello", dir: "/x/pub.hello", manifest: { main: "./main.js" } };

// A fake back end and host: `start` hands out generations; the host answers "init" with statuses.
function fakeHost(overrides: Partial<HostDeps> = {}) {
  let clock = 1_000_000;
  const timers: { fn: () => void; at: number }[] = [];
  const channels: ((events: HostEvent[]) => void)[] = [];
  const sent: { generation: number; message: any }[] = [];
  const questions: string[] = [];
  const calls = { start: 0, stop: 0, cleanup: 0, showLog: 0 };
  let answer: string | null = null;
  let generation = 0;
  const deps: HostDeps = {
    inDesktop: () => true,
    extensions: async () => [hello],
    nodePathSetting: () => "",
    nodeCheck: async () => ({ path: "/usr/bin/node", version: "v20.1.0", problem: null }),
    paths: async () => ({ webviewPort: 4321, appRoot: "/app", dataDir: "/data/exthost" }),
    settings: async () => ({ user: {}, workspace: {} }),
    machineId: () => "machine",
    defaultShell: async () => "/bin/bash",
    appVersion: async () => "1.2.3",
    workspace: () => ({ id: null, name: null, folders: [], trusted: true }),
    themeKind: () => 2,
    languages: () => ["c"],
    start: async (_node, onEvents) => {
      calls.start++;
      channels.push(onEvents);
      generation++;
      // A log line before the start answers is held, then applied.
      onEvents([{ event: "log", data: "host says hi\n" }]);
      return { generation, pid: 100 + generation, node: "/usr/bin/node", nodeVersion: "v20.1.0", script: "/app/host.cjs" };
    },
    send: async (gen, messages) => {
      for (const text of messages) {
        const message = JSON.parse(text);
        sent.push({ generation: gen, message });
        if (message.t === "q" && message.m === "init") {
          const reply = { t: "r", id: message.id, v: [{ id: "Pub.Hello", activated: false }] };
          queueMicrotask(() => channels[gen - 1]([{ event: "message", data: JSON.stringify(reply) }]));
        }
      }
      return null;
    },
    stop: async () => {
      calls.stop++;
      return null;
    },
    installHandlers: () => {},
    afterStart: () => {},
    cleanup: () => {
      calls.cleanup++;
    },
    ask: async (question) => {
      questions.push(question);
      return answer;
    },
    showLog: () => {
      calls.showLog++;
    },
    now: () => clock,
    later: (fn, ms) => void timers.push({ fn, at: clock + ms }),
    newSessionId: () => "session",
    ...overrides,
  };
  const host = new ExtHost(deps);
  return {
    host,
    deps,
    sent,
    calls,
    questions,
    channels,
    setAnswer: (a: string | null) => (answer = a),
    advance: async (ms: number) => {
      clock += ms;
      for (const timer of timers.splice(0).filter((t) => t.at <= clock)) timer.fn();
      await flush();
    },
    exit: async (gen: number, code: number | null) => {
      channels[gen - 1]([{ event: "exit", code }]);
      await flush();
    },
  };
}

const hostLogText = () => useExtHost.getState().channels[HOST_CHANNEL]?.text ?? "";

describe("extension host restart policy", () => {
  it("restarts while at most three exits lie within five minutes", () => {
    const cases: { previous: number[]; now: number; restart: boolean; kept: number }[] = [
      { previous: [], now: 0, restart: true, kept: 1 },
      { previous: [0, 1000], now: 2000, restart: true, kept: 3 },
      { previous: [0, 1000, 2000], now: 3000, restart: false, kept: 4 },
      // The oldest fell out of the window: three left, so it restarts.
      { previous: [0, 1000, 2000], now: EXIT_WINDOW_MS, restart: true, kept: 3 },
      { previous: [0, 1, 2, 3, 4], now: 10 * EXIT_WINDOW_MS, restart: true, kept: 1 },
    ];
    for (const c of cases) {
      const decision = recordExit(c.previous, c.now);
      expect([decision.restart, decision.exits.length], JSON.stringify(c)).toEqual([c.restart, c.kept]);
    }
    expect(exitTexts(3)).toEqual({
      log: "The extension host exited with code 3.",
      message: "The extension host stopped unexpectedly (exit code 3).",
    });
    expect(exitTexts(null).message).toBe("The extension host stopped unexpectedly.");
  });
});

describe("extension host life", () => {
  beforeEach(() => resetExtHostStore());

  it("stays off without an extension that names a main entry", async () => {
    const fake = fakeHost({ extensions: async () => [{ id: "a.theme", dir: "/x", manifest: {} }] });
    await fake.host.start("startup");
    expect(useExtHost.getState().state).toBe("off");
    expect(fake.calls.start).toBe(0);
  });

  it("says so when no usable Node.js is found", async () => {
    const fake = fakeHost({ nodeCheck: async () => ({ path: "/usr/bin/node", version: "v18.0.0", problem: "Node.js 20 or newer is needed" }) });
    await fake.host.start("startup");
    expect(useExtHost.getState()).toMatchObject({ state: "no-node", message: "Node.js 20 or newer is needed" });
    expect(hostLogText()).toMatch(/\[error\] Node.js 20 or newer is needed/);
    const none = fakeHost({ nodeCheck: async () => null });
    resetExtHostStore();
    await none.host.start("startup");
    expect(useExtHost.getState()).toMatchObject({ state: "no-node", message: "Node.js was not found." });
  });

  it("starts once for concurrent callers, sends init and runs", async () => {
    const fake = fakeHost();
    await Promise.all([fake.host.start("startup"), fake.host.start("view x")]);
    expect(fake.calls.start).toBe(1);
    const init = fake.sent.find((s) => s.message.m === "init")!;
    expect(init.generation).toBe(1);
    expect(init.message.a[0]).toMatchObject({
      appName: "ZOLTMIRVA",
      appVersion: "1.2.3",
      vscodeVersion: "1.110.0",
      webviewPort: 4321,
      logLevel: 3,
      language: "en",
      shell: "/bin/bash",
      extensions: [hello],
    });
    const state = useExtHost.getState();
    expect(state.state).toBe("running");
    expect(Object.keys(state.statuses)).toEqual(["pub.hello"]);
    const log = hostLogText();
    expect(log).toMatch(/\[output\] host says hi\n/);
    expect(log).toMatch(/\[info\] Starting the extension host \(startup\): Node v20\.1\.0 at \/usr\/bin\/node\n/);
    expect(log).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[/);
  });

  it("fails the start when init fails, and stops the process", async () => {
    const fake = fakeHost();
    fake.deps.send = async (gen, messages) => {
      const message = JSON.parse(messages[0]);
      const reply = { t: "r", id: message.id, e: { message: "bad manifest", name: "Error", stack: "" } };
      queueMicrotask(() => fake.channels[gen - 1]([{ event: "message", data: JSON.stringify(reply) }]));
    };
    await fake.host.start("startup");
    expect(useExtHost.getState()).toMatchObject({ state: "failed", message: "bad manifest" });
    expect(hostLogText()).toMatch(/The extension host could not start: bad manifest/);
    expect(fake.calls.stop).toBe(1);
  });

  it("restarts after a crash three times, then asks", async () => {
    const fake = fakeHost();
    fake.setAnswer(RESTART_BUTTON);
    await fake.host.start("startup");
    for (let n = 1; n <= 3; n++) {
      await fake.exit(n, 7);
      expect(useExtHost.getState()).toMatchObject({ state: "crashed", message: "The extension host stopped unexpectedly (exit code 7)." });
      await fake.advance(1000);
      expect(useExtHost.getState().state).toBe("running");
      expect(fake.calls.start).toBe(n + 1);
    }
    expect(hostLogText()).toMatch(/Starting the extension host \(restart after a crash\)/);
    await fake.exit(4, null);
    await fake.advance(1000);
    expect(fake.questions).toEqual([TOO_MANY_EXITS_QUESTION]);
    // The user chose to restart: a fresh start with the exits forgotten.
    expect(fake.calls.start).toBe(5);
    expect(hostLogText()).toMatch(/Starting the extension host \(restarted by the user\)/);
    expect(useExtHost.getState().state).toBe("running");
    await fake.exit(5, 1);
    await fake.advance(1000);
    expect(fake.calls.start).toBe(6);
    expect(fake.questions).toHaveLength(1);
  });

  it("shows the log when asked, and ignores an old host's exit", async () => {
    const fake = fakeHost();
    fake.setAnswer("Show Log");
    await fake.host.start("startup");
    for (let n = 1; n <= 4; n++) {
      await fake.exit(n, 1);
      await fake.advance(1000);
    }
    expect(fake.calls.showLog).toBe(1);
    expect(fake.calls.start).toBe(4);
    // The exit of generation 2 arriving again changes nothing.
    const before = useExtHost.getState().state;
    await fake.exit(2, 1);
    expect(useExtHost.getState().state).toBe(before);
  });

  it("stops without restarting, and calls fail afterwards", async () => {
    const fake = fakeHost();
    await fake.host.start("startup");
    await fake.host.stop();
    expect(useExtHost.getState()).toMatchObject({ state: "stopped", statuses: {} });
    expect(fake.calls).toMatchObject({ stop: 1, cleanup: 1 });
    await fake.exit(1, 0);
    await fake.advance(5000);
    expect(fake.calls.start).toBe(1);
    expect(useExtHost.getState().state).toBe("stopped");
    await expect(fake.host.call("commands.execute", ["x"])).rejects.toThrow(/not running/);
    const reason: StartReason = "another folder was opened";
    await fake.host.restart(reason);
    expect(useExtHost.getState().state).toBe("running");
  });
});
