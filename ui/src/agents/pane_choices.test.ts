import { describe, expect, test } from "vitest";
import type { RecentFile } from "../api";
import { choiceItems, latestDownload, latestScreenshot, MAX_PAGES_SENT, modelItems, OTHER_MODEL, parsePageList } from "./pane_choices";

const file = (name: string, folder: string, modifiedMs: number): RecentFile => ({ path: `/home/u/${folder}/${name}`, name, size: 10, modifiedMs, folder });

describe("picker items", () => {
  const efforts = [
    { value: "low", label: "low effort" },
    { value: "high", label: "high effort" },
  ];

  test("the default comes first and the current value is marked", () => {
    const items = choiceItems("high", "Default effort", efforts);
    expect(items.map((i) => i.value)).toEqual(["", "low", "high"]);
    expect(items.filter((i) => i.description === "current").map((i) => i.value)).toEqual(["high"]);
  });

  test("with no value set the default is current", () => {
    expect(choiceItems("", "Default effort", efforts)[0]).toMatchObject({ value: "", description: "current" });
  });

  test("a model set by hand that the agent does not list stays offered as current", () => {
    const items = modelItems("my-model", [{ value: "opus", label: "Opus" }]);
    expect(items.map((i) => i.value)).toEqual(["", "opus", "my-model", OTHER_MODEL]);
    expect(items.find((i) => i.value === "my-model")?.description).toBe("current");
    // The model's own name shows beside a friendlier label.
    expect(items[1]).toMatchObject({ label: "Opus", detail: "opus" });
  });
});

describe("recent files", () => {
  const files = [
    file("report.pdf", "Documents", 900),
    file("Screenshot from 2026-12-01.png", "Pictures", 800),
    file("setup.tar.gz", "Downloads", 700),
    file("shot.png", "Screenshots", 600),
    file("older.zip", "Downloads", 100),
    file("Screenshot notes.txt", "Desktop", 950),
  ];
  const cases: [string, RecentFile[], (f: RecentFile[]) => RecentFile | null, string | null][] = [
    ["newest download", files, latestDownload, "setup.tar.gz"],
    ["download found by time, not by place in the list", [files[4], files[2]], latestDownload, "setup.tar.gz"],
    ["no downloads", [files[0]], latestDownload, null],
    // A screenshot must be an image: the text file named like one is not.
    ["newest screenshot, named as one in Pictures", files, latestScreenshot, "Screenshot from 2026-12-01.png"],
    ["any image in the Screenshots folder", [files[3], files[0]], latestScreenshot, "shot.png"],
    ["no screenshots", [files[0], files[2], files[5]], latestScreenshot, null],
    ["empty list", [], latestDownload, null],
  ];
  test.each(cases)("%s", (_name, list, find, expected) => {
    expect(find(list)?.name ?? null).toBe(expected);
  });
});

describe("page lists", () => {
  const cases: [string, number, number[] | RegExp][] = [
    ["5", 9, [5]],
    ["1-3, 5", 9, [1, 2, 3, 5]],
    [" 2 - 4 ,2,", 9, [2, 3, 4]],
    ["3,1", 9, [3, 1]],
    ["", 9, /Enter page numbers/],
    ["0", 9, /pages 1 to 9/],
    ["10", 9, /pages 1 to 9/],
    ["4-2", 9, /runs backwards/],
    ["two", 9, /not a page number/],
    ["1-3-5", 9, /not a page number/],
    [`1-${MAX_PAGES_SENT + 1}`, 100, /At most/],
    [`1-${MAX_PAGES_SENT}`, 100, Array.from({ length: MAX_PAGES_SENT }, (_, i) => i + 1)],
  ];
  test.each(cases)("%j of %i pages", (text, count, expected) => {
    const parsed = parsePageList(text, count);
    if (expected instanceof RegExp) expect(parsed).toMatch(expected);
    else expect(parsed).toEqual(expected);
  });
});
