import { expect, test } from "vitest";
import type { ExtensionSummary } from "../../api/ext_registry_types";
import {
  downloadsText,
  installedIds,
  installedIndex,
  installSummary,
  ratingText,
  resultRow,
  searchTooLong,
  vscodeMissing,
} from "./registry_model";

const summary = (over: Partial<ExtensionSummary> = {}): ExtensionSummary => ({
  id: "Acme.Hello",
  namespace: "Acme",
  name: "Hello",
  version: "1.2.0",
  displayName: "Hello World",
  description: "Says hello",
  verified: true,
  deprecated: false,
  downloads: 1234,
  rating: 4.25,
  reviewCount: 3,
  iconUrl: null,
  ...over,
});

test.each([
  [0, "0"],
  [999, "999"],
  [1000, "1K"],
  [1250, "1.3K"],
  [12_345, "12K"],
  [3_400_000, "3.4M"],
  [25_000_000, "25M"],
])("downloads %d read %s", (count, text) => {
  expect(downloadsText(count)).toBe(text);
});

test("rating shows one decimal, nothing without one", () => {
  expect(ratingText(4.25)).toBe("★ 4.3");
  expect(ratingText(null)).toBe("");
});

test.each([
  ["not installed", [], [], "install", null],
  ["installed, same letters in another case", [{ id: "acme.hello", version: "1.2.0" }], [], "installed", "1.2.0"],
  [
    "installed with a newer version at the registry",
    [{ id: "acme.hello", version: "1.0.0" }],
    [{ id: "acme.HELLO", current: "1.0.0", latest: "1.2.0" }],
    "update",
    "1.0.0",
  ],
])("row action: %s", (_what, installed, updates, action, installedVersion) => {
  const row = resultRow(summary(), installedIndex(installed), updates);
  expect(row).toMatchObject({ id: "Acme.Hello", publisher: "Acme", action, installedVersion, downloadsText: "1.2K" });
});

test("searches longer than 200 bytes are caught before asking, counted in UTF-8", () => {
  expect(searchTooLong("a".repeat(200))).toBe(false);
  expect(searchTooLong("a".repeat(201))).toBe(true);
  expect(searchTooLong("é".repeat(101))).toBe(true);
});

test("Install All offers only what is not installed, ids compared without case", () => {
  const installed = installedIndex([{ id: "ms-python.Python", version: "1" }]);
  expect(
    vscodeMissing(
      [
        ["ms-python.python", "2024.1.0"],
        ["acme.hello", "1.0.0"],
      ],
      installed,
    ),
  ).toEqual([["acme.hello", "1.0.0"]]);
});

test.each([
  [[{ id: "a.b", installed: ["a.b"] }], "info", "Installed 1 extension."],
  [
    [
      { id: "a.b", installed: ["a.b"] },
      { id: "c.d", error: "not found: c.d" },
    ],
    "warning",
    "Installed 1 extension; 1 failed: c.d (not found: c.d)",
  ],
  [[{ id: "c.d", error: "offline" }], "error", "Installed 0 extensions; 1 failed: c.d (offline)"],
])("install summary %#", (outcomes, kind, text) => {
  expect(installSummary(outcomes)).toEqual({ kind, text });
});

test.each([
  [["a.b", "c.d"], ["a.b", "c.d"]],
  [{ installed: ["a.b"], failed: [] }, ["a.b"]],
  [[1, "a.b"], ["a.b"]],
  [null, []],
])("the ids an install answer brought in %#", (answer, ids) => {
  expect(installedIds(answer)).toEqual(ids);
});
