import { describe, expect, it } from "vitest";
import type { InstalledExtension } from "../../api/ext_install_types";
import { extensionFeatures, extensionSettings, installOutcomeMessages, installedRows, isSwitchedOff } from "./installed_model";

const item = (over: Partial<InstalledExtension>): InstalledExtension => ({
  id: "pub.ext",
  version: "1.0.0",
  displayName: "Ext",
  description: "",
  publisher: "pub",
  dir: "/data/extensions/pub.ext",
  installedMs: null,
  icon: null,
  manifest: {},
  ...over,
});

describe("installed rows", () => {
  it("marks switched-off extensions without regard to case and falls back to the id", () => {
    const rows = installedRows([item({ id: "Pub.Ext" }), item({ id: "pub.other", displayName: "" })], ["pub.ext", "lsp:clangd"]);
    expect(rows.map((r) => [r.name, r.disabled])).toEqual([
      ["Ext", true],
      ["pub.other", false],
    ]);
    expect(isSwitchedOff("agent:claude", ["agent:claude"])).toBe(true);
    expect(isSwitchedOff("pub.ext", [])).toBe(false);
  });
});

describe("features and settings", () => {
  const manifest = {
    contributes: {
      commands: [{ command: "ext.hello", title: "Say Hello" }, { command: "ext.bare" }, 7],
      languages: [{ id: "zig" }, { aliases: ["none"] }],
      themes: [{ label: "Dark Ext" }],
      keybindings: [{ key: "ctrl+h", command: "ext.hello" }, { key: "ctrl+j" }],
      views: { explorer: [{ id: "v1", name: "Ext View" }] },
      configuration: [
        { properties: { "ext.level": { type: "number", default: 3, description: "Level" } } },
        { properties: { "ext.mode": { type: ["string", "null"], markdownDescription: "**Mode**" }, "ext.bad": 5 } },
      ],
    },
  };

  it("lists what is contributed and skips malformed entries", () => {
    expect(extensionFeatures(manifest)).toEqual([
      { title: "Commands", items: ["Say Hello (ext.hello)", "ext.bare"] },
      { title: "Languages", items: ["zig"] },
      { title: "Themes", items: ["Dark Ext"] },
      { title: "Keyboard shortcuts", items: ["ctrl+h: ext.hello"] },
      { title: "Views", items: ["Ext View"] },
    ]);
    expect(extensionFeatures(null)).toEqual([]);
    expect(extensionFeatures({ contributes: [] })).toEqual([]);
  });

  it("reads settings from one section or several", () => {
    expect(extensionSettings(manifest)).toEqual([
      { key: "ext.level", type: "number", defaultText: "3", description: "Level" },
      { key: "ext.mode", type: "string | null", defaultText: "", description: "**Mode**" },
      { key: "ext.bad", type: "", defaultText: "", description: "" },
    ]);
    expect(extensionSettings({ contributes: { configuration: { properties: { a: { default: false } } } } })).toEqual([
      { key: "a", type: "", defaultText: "false", description: "" },
    ]);
  });
});

describe("install outcome", () => {
  it("names what went in and every dependency that failed", () => {
    expect(
      installOutcomeMessages({ installed: ["pub.app", "pub.dep"], failed: [{ id: "pub.gone", neededBy: "pub.app", error: "not found: x" }] }),
    ).toEqual([
      { kind: "success", message: "Installed pub.app, pub.dep." },
      { kind: "warning", message: "Could not install pub.gone, which pub.app needs: not found: x" },
    ]);
  });
});
