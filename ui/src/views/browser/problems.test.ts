import { describe, expect, it } from "vitest";
import type { PreviewEvent } from "../../api/browser_types";
import { addressFromInput, hostTitle, isWebAddress } from "./address";
import { downloadText, isFixChange } from "./events";
import { applyRecord, countByLevel, EMPTY_PROBLEMS, MAX_PROBLEMS, problemsMessage, type PageProblems } from "./problems";

const record = (method: string, params: Record<string, unknown> | null, session = "p1"): PreviewEvent => ({ pane: "p1", session, method, params });

const apply = (...records: PreviewEvent[]): PageProblems => records.reduce(applyRecord, { ...EMPTY_PROBLEMS, session: "p1" });

describe("page problems from page-log records", () => {
  it.each([
    [
      "a console error with its caller",
      record("Runtime.consoleAPICalled", {
        type: "error",
        args: [{ type: "string", value: "boom" }, { type: "string", value: "again" }],
        stackTrace: { callFrames: [{ url: "http://h/app.js", lineNumber: 11, columnNumber: 6 }] },
      }),
      { kind: "console", level: "error", text: "boom again", where: "http://h/app.js:12:7" },
    ],
    [
      "a warning without a caller",
      record("Runtime.consoleAPICalled", { type: "warning", args: [{ type: "string", value: "careful" }], stackTrace: { callFrames: [] } }),
      { kind: "console", level: "warning", text: "careful", where: "" },
    ],
    [
      "a failed assertion counts as an error",
      record("Runtime.consoleAPICalled", { type: "assert", args: [{ type: "string", value: "Assertion failed:" }] }),
      { kind: "console", level: "error", text: "Assertion failed:", where: "" },
    ],
    [
      "an uncaught exception",
      record("Runtime.exceptionThrown", {
        exceptionDetails: { text: "Uncaught", exception: { description: "TypeError: x is undefined" }, url: "http://h/a.js", lineNumber: 0, columnNumber: 4 },
      }),
      { kind: "exception", level: "error", text: "Uncaught: TypeError: x is undefined", where: "http://h/a.js:1:5" },
    ],
    [
      "a failed request with a status",
      record("zolt.requestFailed", { url: "http://h/missing.png", method: "GET", type: "Image", status: 404, statusText: "" }),
      { kind: "network", level: "error", text: "GET http://h/missing.png -> 404", where: "" },
    ],
    [
      "a request that got no answer, refused by CORS",
      record("zolt.requestFailed", { url: "http://other/x", method: "POST", errorText: "Load failed", corsError: "MissingAllowOriginHeader" }),
      { kind: "network", level: "error", text: "POST http://other/x -> Load failed (CORS: MissingAllowOriginHeader)", where: "" },
    ],
    [
      "a request with neither status nor error text",
      record("zolt.requestFailed", { url: "http://h/y" }),
      { kind: "network", level: "error", text: "GET http://h/y -> no answer", where: "" },
    ],
    [
      "a log entry of level error",
      record("Log.entryAdded", { entry: { level: "error", text: "blocked by policy", url: "http://h/", lineNumber: 2 } }),
      { kind: "log", level: "error", text: "blocked by policy", where: "http://h/:3" },
    ],
  ])("%s", (_what, rec, expected) => {
    expect(apply(rec).items).toEqual([expected]);
  });

  it.each([
    ["console.log", record("Runtime.consoleAPICalled", { type: "log", args: [{ type: "string", value: "hi" }] })],
    ["an info log entry", record("Log.entryAdded", { entry: { level: "info", text: "x" } })],
    ["a method the page log does not send", record("Network.requestWillBeSent", { requestId: "1" })],
  ])("%s adds nothing", (_what, rec) => {
    expect(apply(rec).items).toEqual([]);
  });

  it("a new document starts a new list with its address; counts of left-out records add up", () => {
    const error = record("Runtime.consoleAPICalled", { type: "error", args: [{ type: "string", value: "old" }] });
    let state = apply(error, record("zolt.dropped", { count: 3 }), record("zolt.dropped", { count: 2 }));
    expect(state.items).toHaveLength(1);
    expect(state.dropped).toBe(5);
    state = applyRecord(state, record("zolt.document", { url: "http://h/next" }));
    expect(state).toEqual({ session: "p1", url: "http://h/next", items: [], dropped: 0 });
  });

  it("a new view (another session) starts a new list; the same session keeps it", () => {
    const error = record("Runtime.consoleAPICalled", { type: "error", args: [{ type: "string", value: "x" }] });
    const state = apply(error);
    expect(applyRecord(state, record("zolt.attached", null, "p1"))).toBe(state);
    expect(applyRecord(state, record("zolt.attached", null, "p1-again")).items).toEqual([]);
  });

  it("keeps the newest problems of a page that reports without end", () => {
    const many = Array.from({ length: MAX_PROBLEMS + 20 }, (_, i) =>
      record("Runtime.consoleAPICalled", { type: "error", args: [{ type: "string", value: `e${i}` }] }),
    );
    const state = apply(...many);
    expect(state.items).toHaveLength(MAX_PROBLEMS);
    expect(state.items[0].text).toBe("e20");
    expect(state.items[state.items.length - 1].text).toBe(`e${MAX_PROBLEMS + 19}`);
  });

  it("counts errors and warnings, and words the message for an agent", () => {
    const state = apply(
      record("Runtime.consoleAPICalled", { type: "error", args: [{ type: "string", value: "boom" }] }),
      record("Runtime.consoleAPICalled", { type: "warning", args: [{ type: "string", value: "hmm" }] }),
      record("zolt.requestFailed", { url: "http://h/a.css", method: "GET", status: 500, statusText: "Server Error" }),
    );
    expect(countByLevel(state.items)).toEqual({ errors: 2, warnings: 1 });
    const message = problemsMessage("http://h/", state);
    expect(message).toContain("The page http://h/ reports these problems:");
    expect(message).toContain("- console error: boom");
    expect(message).toContain("- failed request: GET http://h/a.css -> 500 Server Error");
    expect(message.trim().endsWith("Please find their causes and fix them.")).toBe(true);
  });
});

describe("addresses", () => {
  it.each([
    ["http://example.com", true],
    ["  HTTPS://Example.com", true],
    ["http://", true],
    ["http:/", false],
    ["file:///etc/passwd", false],
    ["about:blank", false],
    ["javascript:alert(1)", false],
    ["example.com", false],
    ["", false],
  ])("%j opens in a pane: %s", (text, expected) => {
    expect(isWebAddress(text)).toBe(expected);
  });

  it.each([
    ["http://localhost:8080/x", { url: "http://localhost:8080/x" }],
    ["localhost:5173", { url: "http://localhost:5173" }],
    ["127.0.0.1:3000/app", { url: "http://127.0.0.1:3000/app" }],
    ["docs.example.org/guide", { url: "https://docs.example.org/guide" }],
    ["  example.com  ", { url: "https://example.com" }],
    ["file:///etc/passwd", { error: "Only http and https addresses open in the Browser pane." }],
    ["javascript:alert(1)", { error: "Only http and https addresses open in the Browser pane." }],
    ["two words", { error: '"two words" is not a web address.' }],
    ["", { error: "Type an address to open." }],
  ])("the address bar makes %j into %o", (typed, expected) => {
    expect(addressFromInput(typed)).toEqual(expected);
  });

  it.each([
    ["http://127.0.0.1:4000/page", "127.0.0.1:4000"],
    ["https://example.com/a?b", "example.com"],
    ["about:blank", "Browser"],
    ["", "Browser"],
  ])("the title of %j is %j", (url, title) => {
    expect(hostTitle(url)).toBe(title);
  });
});

describe("downloads and file changes", () => {
  it.each([
    [{ pane: "p", path: "/home/u/Downloads/report (1).pdf", error: null }, "info", "Downloaded report (1).pdf to /home/u/Downloads. “Agents: Attach Latest Download” gives it to an agent."],
    [{ pane: "p", path: "/d/big.zip", error: "the connection was reset" }, "warning", "big.zip was not downloaded: the connection was reset"],
    [{ pane: "p", path: null, error: "no room" }, "warning", "The file was not downloaded: no room"],
  ])("%o", (download, kind, text) => {
    expect(downloadText(download)).toEqual({ kind, text });
  });

  it.each([
    [["/w/src/app.ts"], true],
    [["/w/.git/index", "/w/.zolt/previews/preview-1.png"], false],
    [["/w/.git/index", "/w/index.html"], true],
    [["/w/.gitignore"], true],
    [[], false],
    [null, false],
  ])("%o is an agent's change: %s", (paths, expected) => {
    expect(isFixChange(paths)).toBe(expected);
  });
});
