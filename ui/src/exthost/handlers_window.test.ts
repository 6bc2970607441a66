import { beforeEach, describe, expect, it } from "vitest";
import { ExtHostConnection } from "./connection";
import { installWindowHandlers, pickerFilters, type PickerOptions, type WindowServices } from "./handlers_window";
import { useQuickInput } from "./quick_input";
import { resetExtHostStore, setWebview, useExtHost } from "./store";
import { useWindowStatus } from "./window_status";

const flush = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};

function setUp(overrides: Partial<WindowServices> = {}) {
  const sent: any[] = [];
  const calls: string[] = [];
  const pickers: PickerOptions[] = [];
  const toasts: { title: string; source?: string; cancel?: () => void; reports: [number, string | undefined][]; ended: boolean }[] = [];
  const services: WindowServices = {
    readClipboard: async () => "from the clipboard",
    writeClipboard: async (text) => void calls.push(`copy ${text}`),
    openInEditor: (path) => void calls.push(`edit ${path}`),
    openExternal: async (url) => void calls.push(`external ${url}`),
    openPicker: async (options) => {
      pickers.push(options);
      return ["/work/a b.txt", "/work/c.txt"];
    },
    savePicker: async (options) => {
      pickers.push(options);
      return "/work/out.txt";
    },
    progressToast: (title, source, cancel) => {
      const toast = { title, source, cancel, reports: [] as [number, string | undefined][], ended: false };
      toasts.push(toast);
      return { report: (increment, message) => void toast.reports.push([increment, message]), end: () => void (toast.ended = true) };
    },
    revealWebview: (handle) => void calls.push(`reveal ${handle}`),
    ...overrides,
  };
  const connection = new ExtHostConnection({ send: async (messages) => void sent.push(...messages.map((m) => JSON.parse(m))) });
  installWindowHandlers(connection, services);
  let id = 1;
  const ask = async (m: string, a: unknown[]) => {
    const requestId = id++;
    connection.receive(JSON.stringify({ t: "q", id: requestId, m, a }));
    await flush();
    return sent.find((s) => s.t === "r" && s.id === requestId);
  };
  const tell = async (m: string, a: unknown[]) => {
    connection.receive(JSON.stringify({ t: "n", m, a }));
    await flush();
  };
  return { connection, sent, calls, pickers, toasts, ask, tell };
}

beforeEach(() => resetExtHostStore());

describe("opening links for extensions", () => {
  it.each([
    ["https://example.org/x", true, "external https://example.org/x"],
    ["HTTP://example.org", true, "external HTTP://example.org"],
    ["mailto:someone@example.org", true, "external mailto:someone@example.org"],
    ["file:///work/notes%20one.md", true, "edit /work/notes one.md"],
    ["javascript:alert(1)", false, null],
    ["ftp://example.org/file", false, null],
    ["vscode://some.extension/path", false, null],
    ["not a uri", false, null],
  ])("%s answers %s", async (uri, answer, call) => {
    const { ask, calls } = setUp();
    expect((await ask("window.openExternal", [uri])).v).toBe(answer);
    expect(calls).toEqual(call ? [call] : []);
  });

  it("a failing opener answers false", async () => {
    const { ask } = setUp({ openExternal: async () => Promise.reject({ kind: "Io", message: "no opener" }) });
    expect((await ask("window.openExternal", ["https://example.org"])).v).toBe(false);
  });
});

describe("the clipboard for extensions", () => {
  it("reads and writes the page's clipboard; a failed read answers an empty text", async () => {
    const { ask, calls } = setUp();
    expect((await ask("window.clipboard.read", [])).v).toBe("from the clipboard");
    expect((await ask("window.clipboard.write", ["copied"])).v).toBeNull();
    expect(calls).toEqual(["copy copied"]);
    const failing = setUp({ readClipboard: () => Promise.reject(new Error("not allowed")) });
    expect((await failing.ask("window.clipboard.read", [])).v).toBe("");
  });
});

describe("pickers for extensions", () => {
  it("answers the chosen paths as file URIs with the extension's options passed on", async () => {
    const { ask, pickers } = setUp();
    const answer = await ask("window.showOpenDialog", [
      { title: "Choose", canSelectMany: true, canSelectFolders: false, filters: { Text: ["txt", "md"], Bad: "x" }, defaultUri: "file:///work" },
    ]);
    expect(answer.v).toEqual(["file:///work/a%20b.txt", "file:///work/c.txt"]);
    expect(pickers[0]).toEqual({ title: "Choose", directory: false, multiple: true, filters: [{ name: "Text", extensions: ["txt", "md"] }], defaultPath: "/work" });
    expect((await ask("window.showSaveDialog", [{ defaultUri: "file:///work/out.txt" }])).v).toBe("file:///work/out.txt");
  });

  it("answers null when cancelled or when the picker fails", async () => {
    expect((await setUp({ openPicker: async () => null }).ask("window.showOpenDialog", [{}])).v).toBeNull();
    expect((await setUp({ openPicker: () => Promise.reject(new Error("no display")) }).ask("window.showOpenDialog", [{}])).v).toBeNull();
    expect((await setUp({ savePicker: async () => null }).ask("window.showSaveDialog", [{}])).v).toBeNull();
  });

  it("filters without a list of extensions are left out", () => {
    expect(pickerFilters({ Images: ["png"], Odd: 3 })).toEqual([{ name: "Images", extensions: ["png"] }]);
    expect(pickerFilters(null)).toEqual([]);
  });
});

describe("progress for extensions", () => {
  it("a notification's progress is a toast whose Cancel tells the host", async () => {
    const { tell, toasts, sent } = setUp();
    await tell("window.progress.start", ["p1", { location: 15, title: "Indexing", cancellable: true, extensionId: "pub.ext" }]);
    expect(toasts).toHaveLength(1);
    expect(toasts[0].title).toBe("Indexing");
    expect(toasts[0].source).toBe("pub.ext");
    await tell("window.progress.report", ["p1", { message: "3 files", increment: 25 }]);
    await tell("window.progress.report", ["p1", { increment: 5 }]);
    expect(toasts[0].reports).toEqual([
      [25, "Indexing: 3 files"],
      [5, undefined],
    ]);
    toasts[0].cancel!();
    await flush();
    expect(sent).toContainEqual({ t: "n", m: "progress.cancel", a: ["p1"] });
    await tell("window.progress.end", ["p1"]);
    expect(toasts[0].ended).toBe(true);
  });

  it("a progress that cannot be cancelled has no Cancel; the window's progress shows in the status bar", async () => {
    const { tell, toasts } = setUp();
    await tell("window.progress.start", ["p1", { location: 15, title: "Busy", cancellable: false }]);
    expect(toasts[0].cancel).toBeUndefined();
    await tell("window.progress.start", ["p2", { location: 10, title: "Syncing", extensionId: "pub.ext" }]);
    await tell("window.progress.report", ["p2", { message: "half way" }]);
    expect(useWindowStatus.getState().progress.p2).toEqual({ title: "Syncing", message: "half way", extensionId: "pub.ext" });
    await tell("window.progress.end", ["p2"]);
    expect(useWindowStatus.getState().progress.p2).toBeUndefined();
  });
});

describe("status bar items of extensions", () => {
  it("keeps each item's record by handle and removes it on null", async () => {
    const { tell } = setUp();
    await tell("window.statusBar.set", [
      "s1",
      { id: "pub.ext.item", text: "$(zap) Go", alignment: 2, priority: 5, tooltip: "tip", command: { id: "pub.go", title: "", ref: "w1" }, extensionId: "pub.ext" },
    ]);
    const item = useWindowStatus.getState().items.s1;
    expect(item).toMatchObject({ id: "pub.ext.item", text: "$(zap) Go", alignment: 2, priority: 5, tooltip: "tip", command: { id: "pub.go", ref: "w1" } });
    await tell("window.statusBar.set", ["s1", null]);
    expect(useWindowStatus.getState().items.s1).toBeUndefined();
    await tell("window.languageStatus.set", ["s2", { id: "lang", text: "ok", severity: 2, languages: ["go", 3] }]);
    expect(useWindowStatus.getState().languages.s2).toMatchObject({ id: "lang", severity: 2, languages: ["go"], command: null });
  });

  it("a new connection starts with an empty bar and no quick input", async () => {
    const { tell } = setUp();
    await tell("window.statusBar.set", ["s1", { id: "a", text: "A" }]);
    await tell("window.quickInput.show", ["q1", { type: "inputBox" }]);
    expect(useQuickInput.getState().input?.handle).toBe("q1");
    setUp();
    expect(useWindowStatus.getState().items).toEqual({});
    expect(useQuickInput.getState().input).toBeNull();
  });
});

describe("quick input from the host", () => {
  it("shows, updates and hides; the user's events go back as quickInput.event", async () => {
    const { tell, sent } = setUp();
    await tell("window.quickInput.show", ["q1", { type: "quickPick", items: [{ index: 0, label: "one" }] }]);
    expect(sent).toContainEqual({ t: "n", m: "quickInput.event", a: ["q1", "active", [0]] });
    await tell("window.quickInput.update", ["q1", { title: "Numbers" }]);
    expect(useQuickInput.getState().input?.title).toBe("Numbers");
    await tell("window.quickInput.hide", ["q1"]);
    expect(useQuickInput.getState().input).toBeNull();
  });
});

describe("webview panels' icon and view state", () => {
  it("keeps the icon of a known panel and reveals it when asked to be active", async () => {
    const { tell, calls } = setUp();
    setWebview("h1", { extensionId: "pub.ext", viewType: "v", title: "T", url: null, roots: [], scripts: false });
    await tell("webview.setIcon", ["h1", { id: "preview" }]);
    expect(useExtHost.getState().webviews.h1.icon).toEqual({ id: "preview" });
    await tell("webview.setViewState", ["h1", { active: true }]);
    await tell("webview.setViewState", ["unknown", { active: true }]);
    expect(calls).toEqual(["reveal h1"]);
  });
});
