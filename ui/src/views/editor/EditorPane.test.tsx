// @vitest-environment jsdom
import { act, useLayoutEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { rootForEachTest } from "../../testing/react_root";

// The back end: a file's read answers when the test says so; nothing else answers.
const reads = vi.hoisted(() => new Map<string, (answer: unknown) => void>());
vi.mock("../../bridge", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: (command: string, args: { path?: string }) => {
    if (command === "fs_read_text" && args.path) return new Promise((resolve) => reads.set(args.path!, resolve));
    return new Promise(() => {});
  },
}));
vi.mock("../../lsp/manager", () => ({ documentOpening: () => {} }));

// The code editor: each file it was handed and whether read-only, in the order of the commits.
const commits = vi.hoisted(() => [] as string[]);
vi.mock("./CodeEditor", () => ({
  default: function CodeEditor({ path, stale }: { path: string; stale?: boolean }) {
    useLayoutEffect(() => {
      commits.push(`${path}${stale ? " read-only" : ""}`);
    }, [path, stale]);
    return null;
  },
}));

import { preloadDocument } from "./documents";
import { EditorPane } from "./EditorPane";

const page = rootForEachTest();
afterEach(() => {
  commits.length = 0;
  reads.clear();
});

const answer = (content: string) => ({ content, encoding: "utf8", eol: "lf", mtimeMs: 1 });
const pane = (path: string) => (
  <EditorPane paneId="editor-1" params={{ path, preview: true }} active setTitle={() => {}} setParams={() => {}} close={() => {}} />
);

async function readAhead(path: string, content: string) {
  const read = preloadDocument(path);
  reads.get(path)!(answer(content));
  await read;
}

describe("an editor pane taking another path", () => {
  it("hands the editor the new file at once when its text has been read, never the old one read-only", async () => {
    await readAhead("/w/a.txt", "a\n");
    await act(async () => page.root.render(pane("/w/a.txt")));
    expect(commits).toEqual(["/w/a.txt"]);

    await readAhead("/w/b.c", "int b;\n");
    commits.length = 0;
    await act(async () => page.root.render(pane("/w/b.c")));
    expect(commits).toEqual(["/w/b.c"]);
  });

  it("keeps the old file read-only while the new one is still being read, then takes it", async () => {
    await readAhead("/w/a.txt", "a\n");
    await act(async () => page.root.render(pane("/w/a.txt")));
    commits.length = 0;

    await act(async () => page.root.render(pane("/w/c.c")));
    expect(commits).toEqual(["/w/a.txt read-only"]);
    await act(async () => reads.get("/w/c.c")!(answer("int c;\n")));
    expect(commits).toEqual(["/w/a.txt read-only", "/w/c.c"]);
  });
});
