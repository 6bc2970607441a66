import { beforeAll, describe, expect, it, vi } from "vitest";

// The back end as the manager sees it: the server list, starts and sends recorded, the session's
// channel kept so the test can speak for the server.
const calls = vi.hoisted(() => ({
  starts: [] as { serverId: string; root: string; onEvent: { onmessage(event: unknown): void }; first?: string[] }[],
  sends: [] as string[][],
  orders: [] as (number | undefined)[],
  // The back end has let go of the session (its server ended): sends fail as they do then.
  sessionGone: false,
  answerStart: null as (() => void) | null,
}));
vi.mock("../api", () => ({
  api: {
    lsp: {
      lsp_servers: async () => [
        { id: "cpp", name: "C / C++ (clangd)", languages: ["c", "cpp"], command: "/usr/bin/clangd", args: [], installHint: "" },
        { id: "python", name: "Python", languages: ["python"], command: null, args: [], installHint: "pip install" },
        { id: "go", name: "Go (gopls)", languages: ["go"], command: "/usr/bin/gopls", args: [], installHint: "" },
      ],
      lsp_start: async (args: (typeof calls.starts)[number]) => {
        calls.starts.push(args);
        if (calls.sessionGone) {
          await new Promise<void>((resolve) => (calls.answerStart = resolve));
          throw new Error("not found: language server session 2");
        }
        return { session: 1, command: "/usr/bin/clangd" };
      },
      lsp_send: async ({ message }: { message: string }) => {
        if (calls.sessionGone) throw new Error("not found: language server session 2");
        calls.sends.push([message]);
      },
      lsp_send_batch: async ({ messages, order }: { messages: string[]; order?: number }) => {
        if (calls.sessionGone) throw new Error("not found: language server session 2");
        calls.sends.push(messages);
        calls.orders.push(order);
      },
      lsp_stop: async () => null,
    },
  },
}));

import { useWorkspace } from "../workspace/store";
import { documentChanged, documentOpened, documentOpening, documentRead, setEditorHooks, startLspManager, type EditorDocument } from "./manager";
import { setServerState, useLsp } from "./store";
import { useUi } from "../ui/store";

const flush = async () => {
  for (let i = 0; i < 50; i++) await Promise.resolve();
};
const methods = (batch: string[]) => batch.map((text) => JSON.parse(text).method ?? `answer ${JSON.parse(text).id}`);

describe("language-server manager", () => {
  const docs: EditorDocument[] = [];
  beforeAll(async () => {
    useWorkspace.setState({ roots: ["/w"], trust: "trusted" });
    setEditorHooks({
      documents: () => docs,
      featuresFor: () => () => {},
      applyEdits: async () => true,
      setBuiltinTypescript: () => {},
      languageOf: (path) => (path.endsWith(".c") ? "c" : path.endsWith(".py") ? "python" : path.endsWith(".go") ? "go" : null),
    });
    startLspManager();
    await flush();
    expect(useLsp.getState().servers.cpp?.state).toBe("idle");
  });

  it("starts a server as its file starts to open, and tells it the document without waiting for its answer", async () => {
    // Files of no server's language, of a missing server, or outside the folder start nothing.
    documentOpening("/w/notes.txt");
    documentOpening("/w/tool.py");
    documentOpening("/elsewhere/a.c");
    await flush();
    expect(calls.starts).toEqual([]);

    documentOpening("/w/big.c");
    await flush();
    expect(calls.starts.map((s) => [s.serverId, s.root])).toEqual([["cpp", "/w"]]);
    expect(useLsp.getState().servers.cpp.state).toBe("starting");
    // The initialize request goes with the start itself, and "initialized" with it: the back end holds
    // that until the server has answered.
    expect(methods(calls.starts[0].first ?? [])).toEqual(["initialize", "initialized"]);
    expect(calls.sends).toEqual([]);

    // The editor holds the document before the server has answered: it goes at once, in the first
    // numbered call; an edit made before the answer waits for the sync kind, then goes whole.
    const doc = { path: "/w/big.c", languageId: "c", version: 1, text: "int main(void) { return x; }" };
    docs.push(doc);
    documentOpening("/w/big.c");
    documentOpened(doc);
    await flush();
    expect(calls.starts).toHaveLength(1);
    expect(calls.sends.map(methods)).toEqual([["textDocument/didOpen"]]);
    expect(JSON.parse(calls.sends[0][0]).params.textDocument).toEqual({
      uri: "file:///w/big.c",
      languageId: "c",
      version: 1,
      text: "int main(void) { return x; }",
    });
    Object.assign(doc, { version: 2, text: "int main(void) { return 0; }" });
    documentChanged("/w/big.c", 2, [{ range: { startLineNumber: 1, startColumn: 25, endLineNumber: 1, endColumn: 26 }, rangeLength: 1, text: "0" }], () => doc.text);
    await flush();
    expect(calls.sends).toHaveLength(1);

    calls.starts[0].onEvent.onmessage({
      event: "message",
      data: JSON.stringify({ jsonrpc: "2.0", id: 1, result: { capabilities: { textDocumentSync: 2 } } }),
    });
    await flush();
    expect(calls.sends.slice(1).map(methods)).toEqual([["textDocument/didChange"]]);
    expect(JSON.parse(calls.sends[1][0]).params).toEqual({
      textDocument: { uri: "file:///w/big.c", version: 2 },
      contentChanges: [{ text: "int main(void) { return 0; }" }],
    });
    expect(calls.orders).toEqual([1, 2]);
    expect(useLsp.getState().servers.cpp.state).toBe("running");
  });

  it("tells a running server a file's text as soon as it is read, and the editor's copy in its place when that differs", async () => {
    const before = calls.sends.length;
    const sent = () => calls.sends.slice(before).flat().map((text) => JSON.parse(text));
    documentRead("/w/same.c", "int same;\n");
    documentRead("/w/notes.txt", "no server\n");
    await flush();
    expect(sent().map((m) => [m.method, m.params.textDocument.uri, m.params.textDocument.version])).toEqual([
      ["textDocument/didOpen", "file:///w/same.c", 1],
    ]);
    // The editor's copy is the same: nothing more.
    documentOpened({ path: "/w/same.c", languageId: "c", version: 1, text: "int same;\n" });
    await flush();
    expect(sent()).toHaveLength(1);

    // Line ends the editor made even: the server's copy is replaced.
    documentRead("/w/mixed.c", "int a;\r\nint b;\n");
    documentOpened({ path: "/w/mixed.c", languageId: "c", version: 1, text: "int a;\nint b;\n" });
    await flush();
    expect(sent().slice(1).map((m) => [m.method, m.params.textDocument.uri, m.params.textDocument.text])).toEqual([
      ["textDocument/didOpen", "file:///w/mixed.c", "int a;\r\nint b;\n"],
      ["textDocument/didClose", "file:///w/mixed.c", undefined],
      ["textDocument/didOpen", "file:///w/mixed.c", "int a;\nint b;\n"],
    ]);
  });

  // The server ends before the start could send it its first messages: the start fails with the
  // session gone, and the exit comes on the channel before or after that answer.
  it.each([
    ["before", "a.go"],
    ["after", "b.go"],
  ])("a server that ends during its start is told once as failed with how it ended (exit %s the start's failure)", async (when, file) => {
    const toasts = () => useUi.getState().toasts.map((t) => t.message).filter((t) => t.startsWith("Go (gopls)"));
    const told = toasts().length;
    // Ending a channel asks whether the page's bridge is there.
    vi.stubGlobal("window", {});
    calls.sessionGone = true;
    const startsBefore = calls.starts.length;
    // A failed server starts again when asked to; here, as though it had never been started.
    setServerState("go", { state: "idle", message: undefined });
    documentOpening(`/w/${file}`);
    await flush();
    const start = calls.starts[startsBefore];
    expect(start?.serverId).toBe("go");
    const exit = () => {
      start.onEvent.onmessage({ event: "log", data: "gopls: cannot find a Go toolchain" });
      start.onEvent.onmessage({ event: "exit", code: 1 });
    };
    if (when === "before") exit();
    calls.answerStart?.();
    await flush();
    if (when === "after") exit();
    await flush();
    const server = useLsp.getState().servers.go;
    expect([server.state, server.message]).toEqual(["failed", "exited with code 1"]);
    expect(toasts().slice(told)).toEqual(["Go (gopls) could not start: exited with code 1. Its log is in Output."]);
    expect(useLsp.getState().logs.go?.slice(-1)[0]).toBe("gopls: cannot find a Go toolchain");
    calls.sessionGone = false;
    vi.unstubAllGlobals();
  });
});
