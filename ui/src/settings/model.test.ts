import { describe, expect, it } from "vitest";
import {
  DEFAULT_SETTINGS,
  mergeSettings,
  PROGRAM_SETTINGS,
  restrictWorkspaceSettings,
  sanitizeKeybindings,
  sanitizeSettings,
  SETTING_DEFS,
  validateSetting,
} from "./model";

describe("setting definitions", () => {
  it("has the 47 keys, unique, each with a default that meets its own definition", () => {
    expect(SETTING_DEFS).toHaveLength(47);
    expect(new Set(SETTING_DEFS.map((d) => d.key)).size).toBe(47);
    for (const def of SETTING_DEFS) expect(validateSetting(def.key, def.default), def.key).toEqual(def.default);
  });
  it("marks exactly the two program-launching settings", () => {
    expect(PROGRAM_SETTINGS).toEqual(["terminal.shell", "extensions.nodePath"]);
  });
});

describe("validateSetting", () => {
  it.each([
    ["workbench.theme", "zolt-light", "zolt-light"],
    ["workbench.theme", "solarized", undefined],
    ["window.zoomLevel", -3, -3],
    ["window.zoomLevel", 6.5, undefined],
    ["window.zoomLevel", "1", undefined],
    ["files.autoSaveDelay", 50, undefined],
    ["files.autoSaveDelay", 100, 100],
    ["files.autoSaveDelay", Number.NaN, undefined],
    ["editor.minimap", false, false],
    ["editor.minimap", 0, undefined],
    ["terminal.shell", "x".repeat(500), "x".repeat(500)],
    ["terminal.shell", "x".repeat(501), undefined],
    ["workbench.colorTheme", "x".repeat(301), undefined],
    ["no.such.key", true, undefined],
  ])("%s = %j → %j", (key, value, expected) => {
    expect(validateSetting(key, value)).toEqual(expected);
  });
});

describe("sanitizeSettings", () => {
  it("keeps valid values, lists the failing built-in keys, keeps unknown keys apart, and leaves keybindings to their own reader", () => {
    const { valid, invalid, other } = sanitizeSettings({
      "editor.fontSize": 16,
      "editor.tabSize": 99,
      "editor.wordWrap": true,
      "made.up": 1,
      keybindings: { a: "ctrl+a" },
    });
    expect(valid).toEqual({ "editor.fontSize": 16 });
    expect(invalid.sort()).toEqual(["editor.tabSize", "editor.wordWrap"]);
    // An extension's setting is not refused for being unknown here: the extension reads it.
    expect(other).toEqual({ "made.up": 1 });
  });
  it.each([null, [], "text", 3])("treats %j as no settings", (input) => {
    expect(sanitizeSettings(input)).toEqual({ valid: {}, invalid: [], other: {} });
  });
  it("keeps only string chords", () => {
    expect(sanitizeKeybindings({ "a.b": "ctrl+k", "c.d": 4, "e.f": "" })).toEqual({ "a.b": "ctrl+k", "e.f": "" });
    expect(sanitizeKeybindings([1])).toEqual({});
  });
});

describe("mergeSettings and restrictWorkspaceSettings", () => {
  it("lays later layers over earlier ones over the defaults", () => {
    const merged = mergeSettings({ "editor.fontSize": 15, "editor.tabSize": 2 }, { "editor.fontSize": 18 });
    expect(merged["editor.fontSize"]).toBe(18);
    expect(merged["editor.tabSize"]).toBe(2);
    expect(merged["workbench.theme"]).toBe(DEFAULT_SETTINGS["workbench.theme"]);
  });
  it("holds back program-launching values until the folder is trusted", () => {
    const ws = { "terminal.shell": "/bin/zsh", "extensions.nodePath": "/opt/node", "editor.fontSize": 12 };
    expect(restrictWorkspaceSettings(ws, false)).toEqual({
      allowed: { "editor.fontSize": 12 },
      ignored: ["terminal.shell", "extensions.nodePath"],
    });
    expect(restrictWorkspaceSettings(ws, true)).toEqual({ allowed: ws, ignored: [] });
  });
});
