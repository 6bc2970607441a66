import { describe, expect, it } from "vitest";
import { closeQuestion, quitQuestion, runningCounts, runningTitles, trustBannerText, unsavedCloseMessage, unsavedSwitchMessage, windowTitle } from "./sentences";

const s = (title: string, agent = false) => ({ title, agent });

describe("running sessions in questions", () => {
  it.each([
    [[s("bash")], "1 terminal"],
    [[s("bash"), s("zsh")], "2 terminals"],
    [[s("Claude", true)], "1 agent"],
    [[s("Claude", true), s("Codex", true), s("bash")], "2 agents and 1 terminal"],
  ])("counts %j as %s", (list, text) => {
    expect(runningCounts(list)).toBe(text);
  });
  it.each([
    [["a"], "a"],
    [["a", "b", "c", "d"], "a, b, c, d"],
    [["a", "b", "c", "d", "e"], "a, b, c, d and 1 more"],
    [["a", "b", "c", "d", "e", "f", "g"], "a, b, c, d and 3 more"],
  ])("lists %j as %s", (titles, text) => {
    expect(runningTitles(titles.map((t) => s(t)))).toBe(text);
  });
  it("builds the close and quit questions", () => {
    const close = closeQuestion([s("bash")]);
    expect(close.title).toBe("Sessions still running");
    expect(close.message.startsWith("1 terminal running (bash). They can keep working with the window closed")).toBe(true);
    expect(quitQuestion([s("Claude · Review", true), s("sh")])).toEqual({
      title: "Quit ZOLTMIRVA?",
      message: "1 agent and 1 terminal running (Claude · Review, sh) will stop. The pane layout is saved and they can be started again.",
    });
  });
});

describe("other sentences", () => {
  it.each([
    [["a.ts"], "1 file has unsaved changes (a.ts). Save before you open another folder?"],
    [["1", "2", "3", "4", "5", "6"], "6 files have unsaved changes (1, 2, 3, 4, 5, …). Save before you open another folder?"],
  ])("unsaved before switching %j", (names, text) => {
    expect(unsavedSwitchMessage(names, "open another folder")).toBe(text);
  });
  it("unsaved before closing", () => {
    expect(unsavedCloseMessage(1)).toBe("1 file has unsaved changes. Save before closing ZOLTMIRVA?");
    expect(unsavedCloseMessage(3)).toBe("3 files have unsaved changes. Save before closing ZOLTMIRVA?");
  });
  it.each([
    ["main.ts", "proj", "main.ts — proj — ZOLTMIRVA"],
    [null, "proj", "proj — ZOLTMIRVA"],
    ["", "", "ZOLTMIRVA"],
  ])("window title of %j in %j", (pane, ws, title) => {
    expect(windowTitle(pane, ws)).toBe(title);
  });
  it("trust banner", () => {
    expect(trustBannerText("undecided", [])).toBe(
      "Restricted Mode. Do you trust the files in this folder? Until you do, language servers do not start and workspace settings that start programs (terminal.shell, extensions.nodePath) are ignored.",
    );
    expect(trustBannerText("restricted", ["terminal.shell"])).toBe(
      "Restricted Mode: language servers do not start and workspace settings that start programs (terminal.shell, extensions.nodePath) are ignored — ignored here: terminal.shell.",
    );
  });
});
