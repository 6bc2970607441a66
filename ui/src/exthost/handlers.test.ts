import { beforeEach, describe, expect, it } from "vitest";
import { ExtHostConnection } from "./connection";
import { installHandlers, uriPath, type HandlerServices } from "./handlers";
import { HOST_CHANNEL, resetExtHostStore, useExtHost } from "./store";
import { FRAME_SCRIPT, forwardedKey, withFrameScript } from "./webview_frame";
import { themeKind, workspaceId, workspaceRecord } from "./workspace_record";

const flush = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};

function setUp(overrides: Partial<HandlerServices> = {}) {
  const sent: any[] = [];
  const calls: string[] = [];
  const secrets = new Map<string, string>();
  const services: HandlerServices = {
    secretGet: async (ext, key) => secrets.get(`${ext}/${key}`) ?? null,
    secretSet: async (ext, key, value) => void secrets.set(`${ext}/${key}`, value),
    secretDelete: async (ext, key) => void secrets.delete(`${ext}/${key}`),
    pageSet: async (handle, html, roots, extensionId) => {
      calls.push(`pageSet ${handle} ${JSON.stringify(roots)} ${extensionId} ${html.startsWith(FRAME_SCRIPT) || html.includes(FRAME_SCRIPT)}`);
      return { url: `http://wabc.localhost:1234/__zolt/index.html` };
    },
    pageRemove: async (handle) => void calls.push(`pageRemove ${handle}`),
    ask: async (kind, message, items) => {
      calls.push(`ask ${kind} ${message} ${items.join("|")}`);
      return items[0] ?? null;
    },
    openPane: (type, title, params) => void calls.push(`open ${type} ${title} ${JSON.stringify(params)}`),
    closePanes: (type, key, value) => void calls.push(`close ${type} ${key}=${value}`),
    showOutput: (channel) => void calls.push(`show ${channel}`),
    runPageCommand: () => null,
    spawnTerminal: async (options) => {
      calls.push(`spawn ${JSON.stringify(options)}`);
      if (options.shell === "/no/such") throw { kind: "NotFound", message: "not found: /no/such" };
      return { id: 41, pid: 999 };
    },
    writeTerminal: async (id, data) => void calls.push(`write ${id} ${JSON.stringify(data)}`),
    killTerminal: async (id) => void calls.push(`kill ${id}`),
    registerPaletteCommand: (id, title, _run, hidden) => {
      calls.push(`palette ${id} ${title}${hidden ? " (hidden)" : ""}`);
      return () => calls.push(`unpalette ${id}`);
    },
    ...overrides,
  };
  const connection = new ExtHostConnection({
    send: async (messages) => void sent.push(...messages.map((m) => JSON.parse(m))),
  });
  installHandlers(connection, services, (id) => (id === "hello.say" ? "Hello: Say" : null));
  let id = 1;
  const ask = async (m: string, a: unknown[]) => {
    const requestId = id++;
    connection.receive(JSON.stringify({ t: "q", id: requestId, m, a }));
    await flush();
    return sent.find((s) => s.t === "r" && s.id === requestId);
  };
  return { connection, sent, calls, secrets, ask };
}

describe("host methods the page handles", () => {
  beforeEach(() => resetExtHostStore());

  it("keeps the host's log and the extensions' output channels", async () => {
    const { ask, calls } = setUp();
    await ask("log", ["warn", "careful"]);
    await ask("window.output.create", ["ch1", "Hello", "pub.hello"]);
    await ask("window.output.append", ["ch1", "one\n"]);
    await ask("window.output.append", ["ch1", "two\n"]);
    await ask("window.output.show", ["ch1"]);
    const channels = useExtHost.getState().channels;
    expect(channels[HOST_CHANNEL].text).toMatch(/ \[warn\] careful\n$/);
    expect(channels.ch1).toMatchObject({ name: "Hello", text: "one\ntwo\n" });
    await ask("window.output.replace", ["ch1", "fresh"]);
    expect(useExtHost.getState().channels.ch1.text).toBe("fresh");
    await ask("window.output.dispose", ["ch1"]);
    expect(useExtHost.getState().channels.ch1).toBeUndefined();
    expect(calls).toContain("show ch1");
  });

  it("asks the user and answers the chosen item", async () => {
    const { ask, calls } = setUp();
    const answer = await ask("window.showMessage", [3, "It broke", ["Retry", { title: "Ignore" }]]);
    expect(answer).toEqual({ t: "r", id: 1, v: "Retry" });
    expect(calls).toEqual(["ask error It broke Retry|Ignore"]);
  });

  it("stores secrets as the host stamped them and tells the host after a change, not after a failure", async () => {
    const failing = setUp({ secretSet: async () => Promise.reject(new Error("keyring locked")) });
    const refused = await failing.ask("secrets.store", ["pub.hello", "token", "v2"]);
    expect(refused.e).toMatchObject({ message: "keyring locked" });
    expect(failing.sent.filter((s) => s.t === "n")).toEqual([]);

    const { ask, sent, secrets } = setUp();
    await ask("secrets.store", ["pub.hello", "token", "s3cret"]);
    expect(secrets.get("pub.hello/token")).toBe("s3cret");
    expect(sent.filter((s) => s.t === "n")).toEqual([{ t: "n", m: "secrets.changed", a: ["pub.hello", "token"] }]);
    expect((await ask("secrets.get", ["pub.hello", "token"])).v).toBe("s3cret");
    expect((await ask("secrets.get", ["other.ext", "token"])).v).toBeNull();
    await ask("secrets.delete", ["pub.hello", "token"]);
    expect(secrets.size).toBe(0);
  });

  it("opens a webview panel in a pane and registers its page with the frame script and its roots", async () => {
    const { ask, calls } = setUp();
    await ask("webview.createPanel", [
      "webview-1",
      { viewType: "hello.view", title: "Hello Panel", extensionId: "pub.hello", enableScripts: true, localResourceRoots: ["file:///ext/pub.hello/media", { scheme: "file", path: "/ws" }, "https://x/y"] },
    ]);
    expect(calls).toEqual([`open webview Hello Panel {"handle":"webview-1","viewType":"hello.view","extensionId":"pub.hello","title":"Hello Panel"}`]);
    expect((await ask("webview.setHtml", ["webview-1", "<html><head></head><body>hi</body></html>"])).v).toBeNull();
    expect(calls[1]).toBe(`pageSet webview-1 ["/ext/pub.hello/media","/ws"] pub.hello true`);
    expect(useExtHost.getState().webviews["webview-1"]).toMatchObject({ url: "http://wabc.localhost:1234/__zolt/index.html", scripts: true });
    await ask("webview.dispose", ["webview-1"]);
    expect(calls.slice(2)).toEqual(["close webview handle=webview-1", "pageRemove webview-1"]);
    expect(useExtHost.getState().webviews["webview-1"]).toBeUndefined();
    // HTML for a panel that does not exist fails the request.
    expect((await ask("webview.setHtml", ["nope", "<p>"])).e.message).toMatch(/no webview/);
  });

  it("gives an extension's pseudoterminal a pane and relays its output", async () => {
    const { ask, calls, sent } = setUp();
    const answer = await ask("terminal.create", ["t1", "pub.hello", { name: "Hello Term", pty: true }]);
    expect(answer.v).toEqual({ id: "t1", name: "Hello Term", pid: null, extensionId: "pub.hello" });
    expect(calls).toEqual([`open pty Hello Term {"terminal":"t1"}`]);
    await ask("terminal.ptyWrite", ["t1", "hello\r\n"]);
    await ask("terminal.ptyExit", ["t1", 2]);
    expect(useExtHost.getState().ptys.t1).toMatchObject({ output: "hello\r\n", exited: 2 });
    await ask("terminal.sendText", ["t1", "a\nb", true]);
    expect(sent.find((s) => s.m === "terminal.ptyInput")).toEqual({ t: "n", m: "terminal.ptyInput", a: ["t1", "a\rb\r"] });
  });

  it("starts a shell terminal for an extension, writes to it and kills it", async () => {
    const { ask, calls } = setUp();
    await ask("terminal.environment", [{ FROM_ENV: "1" }]);
    const answer = await ask("terminal.create", ["t2", "pub.hello", { name: "Build", shellPath: "/bin/bash", shellArgs: '-c "echo hi there"', cwd: "/w", env: { X: "y" } }]);
    expect(answer.v).toEqual({ id: "t2", name: "Build", pid: 999, extensionId: "pub.hello", session: 41 });
    expect(JSON.parse(calls[0].slice("spawn ".length))).toEqual({
      shell: "/bin/bash",
      cwd: "/w",
      args: ["-c", "echo hi there"],
      env: { FROM_ENV: "1", X: "y" },
      title: "Build",
      show: true,
    });
    await ask("terminal.sendText", ["t2", "ls\n", true]);
    await ask("terminal.dispose", ["t2"]);
    expect(calls.slice(1)).toEqual([`write 41 ${JSON.stringify("ls\r\r")}`, "close session sessionId=41", "kill 41"]);
    // The user's own terminals, as the host was told of them, are reached by their session.
    await ask("terminal.sendText", ["session:7", "pwd", false]);
    expect(calls[calls.length - 1]).toBe(`write 7 ${JSON.stringify("pwd")}`);
    const refused = await ask("terminal.create", ["t3", "pub.hello", { name: "x", shellPath: "/no/such" }]);
    expect(refused.e.message).toBe("pub.hello could not start a terminal: not found: /no/such");
    expect(useExtHost.getState().channels[HOST_CHANNEL].text).toMatch(/\[error\] pub\.hello could not start a terminal/);
  });

  it("offers an extension's command in the palette once, under its manifest title", async () => {
    const { ask, calls } = setUp();
    await ask("commands.register", ["hello.say", "pub.hello"]);
    await ask("commands.register", ["hello.say", "pub.hello"]);
    expect(calls).toEqual(["palette hello.say Hello: Say"]);
    expect((await ask("commands.list", [])).v).toEqual(["hello.say"]);
    await ask("commands.unregister", ["hello.say"]);
    expect(calls).toEqual(["palette hello.say Hello: Say", "unpalette hello.say"]);
    // Registered in code only: runnable, not offered in the palette.
    await ask("commands.register", ["hello.internal", "pub.hello"]);
    expect(calls[calls.length - 1]).toBe("palette hello.internal hello.internal (hidden)");
    expect((await ask("commands.execute", ["no.such", 1, 2])).e.message).toBe("command 'no.such' not found");
  });

  it("collects debug console output by line", async () => {
    const { ask } = setUp();
    await ask("debug.console", ["a\nb\n", "stdout"]);
    expect(useExtHost.getState().debugConsole).toEqual([
      { category: "stdout", text: "a" },
      { category: "stdout", text: "b" },
    ]);
  });
});

describe("records for the host", () => {
  it("gives the same workspace id for other letter case and backslashes", () => {
    expect(workspaceId([])).toBeNull();
    const a = workspaceId(["/Home/Me/Proj", "/tmp/X"]);
    expect(a).toMatch(/^[0-9a-f]{16}$/);
    expect(workspaceId(["\\home\\me\\proj", "/TMP/x"])).toBe(a);
    expect(workspaceId(["/home/me/other"])).not.toBe(a);
    expect(workspaceRecord(["/w/a b"], "restricted")).toEqual({
      id: workspaceId(["/w/a b"]),
      name: "a b",
      folders: [{ uri: "file:///w/a%20b", name: "a b", index: 0 }],
      trusted: false,
    });
    expect(workspaceRecord([], "undecided").trusted).toBe(true);
  });

  it("maps theme ids to kinds and puts the frame script first in the head", () => {
    expect(["zolt-light", "zolt-dark", "zolt-contrast", "zolt-contrast-light"].map(themeKind)).toEqual([1, 2, 3, 4]);
    expect(withFrameScript("<html><HEAD lang=x><title>t</title>")).toBe(`<html><HEAD lang=x>${FRAME_SCRIPT}<title>t</title>`);
    expect(withFrameScript("<p>bare</p>")).toBe(`${FRAME_SCRIPT}<p>bare</p>`);
    // A kept state starts the page's getState; no text of it can end the script element.
    const kept = withFrameScript("<p>kept</p>", { url: "http://127.0.0.1:1/</script><b>" });
    expect(kept).toContain('var state = {"url":"http://127.0.0.1:1/\\u003c/script>\\u003cb>"};');
    expect(kept.match(/<\/script>/g)).toHaveLength(1);
  });

  it("takes only chords from a frame's forwarded keys", () => {
    expect(forwardedKey({ key: "P", code: "KeyP", ctrlKey: true, shiftKey: true })).toMatchObject({ key: "P", ctrlKey: true, shiftKey: true, altKey: false, bubbles: true });
    expect(forwardedKey({ key: "F1" })).toMatchObject({ key: "F1", ctrlKey: false });
    // Plain typing stays the page's; anything else is no key.
    expect(forwardedKey({ key: "a" })).toBeNull();
    expect(forwardedKey({ key: "a", ctrlKey: "yes" })).toBeNull();
    expect(forwardedKey("ctrl+p")).toBeNull();
    expect(forwardedKey({ key: "x".repeat(40), ctrlKey: true })).toBeNull();
    expect(uriPath("file:///a%20b/c")).toBe("/a b/c");
    expect(uriPath("relative/x")).toBeNull();
  });
});
