import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The back end: a file's read answers when the test says so; nothing else answers.
const reads = vi.hoisted(() => new Map<string, (answer: unknown) => void>());
vi.stubGlobal("window", {});
vi.mock("../../bridge", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: (command: string, args: { path?: string }) => {
    if (command === "fs_read_text" && args.path) return new Promise((resolve) => reads.set(args.path!, resolve));
    return new Promise(() => {});
  },
}));

// The canvas: one preview tab, whose changes are recorded in order.
const dock = vi.hoisted(() => ({
  steps: [] as string[],
  closed: false,
  params: { path: "/w/a.txt", preview: true } as { path: string; preview: boolean },
}));
vi.mock("../../layout/dock", () => {
  const panel = {
    id: "preview",
    get params() {
      return dock.params;
    },
    group: { id: "g" },
    api: {
      component: "editor",
      updateParameters: (params: { path: string; preview: boolean }) => {
        dock.params = params;
        dock.steps.push(`show ${params.path}`);
      },
      setTitle: () => {},
      setActive: () => {},
    },
  };
  return {
    dockApi: () => ({ activeGroup: { id: "g" }, activePanel: panel }),
    panelsOfType: () => (dock.closed ? [] : [panel]),
    findPanel: () => (dock.closed ? undefined : panel),
    openPaneNow: (request: { params: { path: string } }) => dock.steps.push(`new pane ${request.params.path}`),
  };
});

import { openFile, prepareOpen } from "./open_file";
import { useDocuments, type DocState } from "./documents";

const answer = (content: string) => ({ content, encoding: "utf8", eol: "lf", mtimeMs: 1 });
const tasks = () => new Promise((resolve) => setTimeout(resolve, 5));

describe("a preview tab taking a file whose read is on its way", () => {
  beforeEach(() => {
    dock.steps = [];
    dock.closed = false;
    dock.params = { path: "/w/a.txt", preview: true };
  });
  afterEach(async () => {
    vi.useRealTimers();
    // Nothing a test left waiting reaches the next one.
    for (const resolve of reads.values()) resolve(answer(""));
    await tasks();
    reads.clear();
  });

  it("changes once the file's text has come in, not before", async () => {
    prepareOpen("/w/b.c");
    openFile("/w/b.c", { preview: true });
    await tasks();
    expect(dock.steps).toEqual([]);
    reads.get("/w/b.c")!(answer("int b;\n"));
    // Waited for, not timed: the show comes a task after the read's answer, and on a loaded machine
    // that task may come after a short pause started beside it.
    await vi.waitFor(() => expect(dock.steps).toEqual(["show /w/b.c"]));
  });

  it("lets an earlier open that is still waiting go first, so opens keep their order", async () => {
    prepareOpen("/w/c.c");
    openFile("/w/c.c", { preview: true });
    openFile("/w/d.c", { preview: true });
    expect(dock.steps).toEqual(["show /w/c.c"]);
    reads.get("/w/d.c")!(answer("int d;\n"));
    // Waited for, not timed: on a loaded machine the show may take longer than one short pause.
    await vi.waitFor(() => expect(dock.steps).toEqual(["show /w/c.c", "show /w/d.c"]));
    // The first file's read coming in later shows it no second time.
    reads.get("/w/c.c")!(answer("int c;\n"));
    await tasks();
    expect(dock.steps).toEqual(["show /w/c.c", "show /w/d.c"]);
  });

  it("waits a bounded time for a read that does not come", async () => {
    vi.useFakeTimers();
    prepareOpen("/w/slow.c");
    openFile("/w/slow.c", { preview: true });
    vi.advanceTimersByTime(100);
    expect(dock.steps).toEqual([]);
    vi.advanceTimersByTime(100);
    expect(dock.steps).toEqual(["show /w/slow.c"]);
  });

  it("leaves the preview tab to a file edited meanwhile, opening the new file beside it", async () => {
    prepareOpen("/w/f.c");
    openFile("/w/f.c", { preview: true });
    useDocuments.setState({ docs: { "/w/a.txt": { ...useDocuments.getState().docs["/w/a.txt"]!, path: "/w/a.txt", dirty: true } as DocState } });
    reads.get("/w/f.c")!(answer("int f;\n"));
    await vi.waitFor(() => expect(dock.steps).toEqual(["new pane /w/f.c"]));
    useDocuments.setState({ docs: {} });
  });

  it("opens a new pane when the preview tab was closed meanwhile", async () => {
    prepareOpen("/w/e.c");
    openFile("/w/e.c", { preview: true });
    dock.closed = true;
    reads.get("/w/e.c")!(answer("int e;\n"));
    await vi.waitFor(() => expect(dock.steps).toEqual(["new pane /w/e.c"]));
  });
});
