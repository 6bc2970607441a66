import { afterEach, describe, expect, it, vi } from "vitest";
import { ExtHostConnection } from "./connection";
import { askHost, releaseCache } from "./language_calls";

function setUp() {
  const sent: any[] = [];
  const connection = new ExtHostConnection({ send: async (messages) => void sent.push(...messages.map((m) => JSON.parse(m))) });
  const flush = () => new Promise((done) => setTimeout(done, 0));
  const answer = (value: object) => connection.receive(JSON.stringify({ t: "r", id: sent.find((m) => m.t === "q").id, ...value }));
  return { sent, connection, flush, answer };
}

// A token like the editor's: cancel() fires its listeners.
function editorToken() {
  const listeners: (() => void)[] = [];
  const token = { isCancellationRequested: false, onCancellationRequested: (fn: () => void) => listeners.push(fn) };
  return { token, cancel: () => ((token.isCancellationRequested = true), listeners.forEach((fn) => fn())) };
}

afterEach(() => vi.restoreAllMocks());

describe("the editor's calls to language providers", () => {
  it("answers the host's value", async () => {
    const { connection, flush, answer } = setUp();
    const call = askHost(connection, "provide.hover", [1, "file:///a.ini", { line: 0, character: 0 }]);
    await flush();
    answer({ v: { contents: [] } });
    expect(await call).toEqual({ contents: [] });
  });

  it("logs a failure with the method and gives the editor nothing", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { connection, flush, answer } = setUp();
    const call = askHost(connection, "provide.hover", [1]);
    await flush();
    answer({ e: { message: "hover broke", name: "Error" } });
    expect(await call).toBeNull();
    expect(errors).toHaveBeenCalledWith("[exthost] provide.hover: hover broke");
  });

  it("cancels the host's call when the editor cancels, without logging a failure", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { connection, sent, flush } = setUp();
    const { token, cancel } = editorToken();
    const call = askHost(connection, "provide.completion", [1], token);
    await flush();
    cancel();
    expect(await call).toBeNull();
    await flush();
    const request = sent.find((m) => m.t === "q");
    expect(sent).toContainEqual({ t: "c", id: request.id });
    expect(errors).not.toHaveBeenCalled();
  });

  it("asks nothing for an already cancelled token or a closed connection", async () => {
    const { connection, sent, flush } = setUp();
    expect(await askHost(connection, "provide.hover", [1], { isCancellationRequested: true, onCancellationRequested: () => {} })).toBeNull();
    connection.close("The extension host stopped");
    expect(await askHost(connection, "provide.hover", [1])).toBeNull();
    releaseCache(connection, 3);
    await flush();
    expect(sent).toEqual([]);
  });
});
