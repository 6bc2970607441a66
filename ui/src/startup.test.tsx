// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The page's start against a stand-in for the program: every command waits until the test answers it,
// so the test sees which questions are out at the same time.
vi.mock("./shell/CockpitShell", () => ({ default: () => null }));

interface Pending {
  command: string;
  answer(ok: boolean, value: unknown): void;
}
let pending: Pending[] = [];

beforeEach(() => {
  vi.resetModules();
  pending = [];
  window.__ZOLT_INTERNALS__ = { invokeKey: "k", ipc: "ipc://localhost/", setHandler: () => {} };
  globalThis.fetch = ((url: string) =>
    new Promise<Response>((resolve) => {
      const command = decodeURIComponent(url.slice("ipc://localhost/".length));
      pending.push({
        command,
        answer: (ok, value) => resolve(new Response(JSON.stringify(value), { status: ok ? 200 : 400 })),
      });
    })) as typeof fetch;
});

afterEach(() => {
  delete window.__ZOLT_INTERNALS__;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const asked = () => pending.map((p) => p.command);
function answer(command: string, ok: boolean, value: unknown) {
  const found = pending.find((p) => p.command === command);
  if (!found) throw new Error(`${command} was not asked; asked: ${asked().join(", ")}`);
  found.answer(ok, value);
}
const info = (openPath: string | null) => ({ openPath, terminalRenderer: null, untrustedAgents: null });

describe("the page's start", () => {
  it("asks for the user settings and the start-up info at once, in that order, and opens the folder given", async () => {
    const { beginStartUp } = await import("./App");
    const started = beginStartUp();
    await settle();
    expect(asked()).toEqual(["settings_get_user", "app_startup_info"]);
    // The start-up info may come first; the settings are still applied before it is used.
    answer("app_startup_info", true, info("/work/project"));
    answer("settings_get_user", true, { "workbench.theme": "zolt-light" });
    await expect(started).resolves.toBe("/work/project");
    expect(document.documentElement.dataset.theme).toBe("zolt-light");
    expect(asked()).not.toContain("recent_list");
    // Asked again, the start is the same one: the questions are not sent twice.
    expect(beginStartUp()).toBe(started);
  });

  it("without a folder given, opens the most recently opened project", async () => {
    const { beginStartUp } = await import("./App");
    const started = beginStartUp();
    await settle();
    answer("settings_get_user", true, {});
    answer("app_startup_info", true, info(null));
    await settle();
    answer("recent_list", true, [
      { path: "/old", lastOpenedMs: 10 },
      { path: "/newest", lastOpenedMs: 30 },
      { path: "/middle", lastOpenedMs: 20 },
    ]);
    await expect(started).resolves.toBe("/newest");
  });

  it.each([
    { name: "the start-up info fails", settings: [true, {}], startup: [false, { kind: "Io", message: "no info" }], error: "no info" },
    { name: "the settings fail", settings: [false, { kind: "Io", message: "no settings" }], startup: [true, info(null)], error: "no settings" },
    {
      name: "both fail",
      settings: [false, { kind: "Io", message: "no settings" }],
      startup: [false, { kind: "Io", message: "no info" }],
      error: "no settings",
    },
  ] as const)("fails with the error's message when $name", async ({ startup, settings, error }) => {
    // A rejection left unhandled on the way fails the run: vitest reports it.
    const { beginStartUp } = await import("./App");
    const { errorMessage } = await import("./bridge");
    const started = beginStartUp();
    await settle();
    // The later question is answered first, so a failure there must wait for its turn.
    answer("app_startup_info", startup[0], startup[1]);
    await settle();
    answer("settings_get_user", settings[0], settings[1]);
    await expect(started.catch((e: unknown) => Promise.reject(errorMessage(e)))).rejects.toBe(error);
    await settle();
  });
});
