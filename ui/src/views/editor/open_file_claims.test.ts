import { afterEach, describe, expect, it } from "vitest";
import { installPaneOpener, type PaneRequest } from "../../layout/open_pane";
import { addFileClaim, openFile } from "./open_file";

describe("files another editor claims", () => {
  const opened: PaneRequest[] = [];
  const claimed: string[] = [];
  let remove: (() => void) | null = null;
  afterEach(() => {
    remove?.();
    installPaneOpener(null);
    opened.length = 0;
    claimed.length = 0;
  });

  it("opens a claimed file only in the claiming editor, unless its text or a position is asked for", () => {
    installPaneOpener((request) => {
      opened.push(request);
      return "pane-1";
    });
    remove = addFileClaim((path) => {
      if (!path.endsWith(".box")) return false;
      claimed.push(path);
      return true;
    });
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
});
