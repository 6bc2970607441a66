import { afterEach, describe, expect, it, vi } from "vitest";

// The back end's commands, recorded; none answers (a read stays on its way). The page's window is
// only asked whether a harness counts calls.
const invoked = vi.hoisted(() => [] as [string, unknown][]);
vi.stubGlobal("window", {});
vi.mock("../../bridge", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: (command: string, args: unknown) => {
    invoked.push([command, args]);
    return new Promise(() => {});
  },
}));

import { installPaneOpener, type PaneRequest } from "../../layout/open_pane";
import { addFileClaim, openFile, prepareOpen } from "./open_file";

describe("files another editor claims", () => {
  const opened: PaneRequest[] = [];
  const claimed: string[] = [];
  let remove: (() => void) | null = null;
  afterEach(() => {
    remove?.();
    installPaneOpener(null);
    opened.length = 0;
    claimed.length = 0;
    invoked.length = 0;
  });

  it("opens a claimed file only in the claiming editor, unless its text or a position is asked for", () => {
    installPaneOpener((request) => {
      opened.push(request);
      return "pane-1";
    });
    remove = addFileClaim({ claims: (path) => path.endsWith(".box"), open: (path) => claimed.push(path) });
    openFile("/w/a.box");
    expect(claimed).toEqual(["/w/a.box"]);
    expect(opened).toEqual([]);

    openFile("/w/a.box", { text: true });
    openFile("/w/a.box", { reveal: { line: 3, column: 1 } });
    openFile("/w/readme.md");
    expect(claimed).toEqual(["/w/a.box"]);
    expect(opened.map((r) => [r.type, r.params.path])).toEqual([
      ["editor", "/w/a.box"],
      ["editor", "/w/a.box"],
      ["editor", "/w/readme.md"],
    ]);

    // A claim taken back no longer applies.
    remove();
    remove = null;
    openFile("/w/b.box");
    expect(claimed).toEqual(["/w/a.box"]);
    expect(opened[opened.length - 1]?.params.path).toBe("/w/b.box");
  });

  it("starts reading a clicked file before it opens, unless another editor claims it", () => {
    installPaneOpener(() => "pane-1");
    remove = addFileClaim({ claims: (path) => path.endsWith(".box"), open: (path) => claimed.push(path) });
    const reads = () => invoked.filter(([command]) => command === "fs_read_text").map(([, args]) => (args as { path: string }).path);

    prepareOpen("/w/a.box");
    expect(claimed).toEqual([]);
    expect(reads()).toEqual([]);

    prepareOpen("/w/notes.md");
    expect(reads()).toEqual(["/w/notes.md"]);
    // The open that follows takes the read already on its way.
    openFile("/w/notes.md", { preview: true });
    expect(reads()).toEqual(["/w/notes.md"]);
  });
});
