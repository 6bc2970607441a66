import { describe, expect, it } from "vitest";
import { extensionSettingDefs } from "./extension_settings";
import { COMMONLY_USED } from "./model";
import { pageSections, rowValue, searchHits } from "./page_model";

const defs = extensionSettingDefs([
  { id: "acme.probe", displayName: "Probe", manifest: { contributes: { configuration: { properties: { "probe.level": { type: "number", default: 3, description: "How loud" } } } } } },
  { id: "other.tool", displayName: "Tool", manifest: { contributes: { configuration: { properties: { "tool.path": { type: "string", description: "Where the tool is" } } } } } },
]);

describe("the settings page's lists", () => {
  it("ends the Extensions section with the extensions' settings", () => {
    const sections = pageSections(defs);
    expect(sections[0].defs.map((d) => d.key)).toEqual(COMMONLY_USED);
    const extensions = sections.find((s) => s.name === "Extensions")!;
    expect(extensions.defs.map((d) => d.key)).toEqual(["extensions.nodePath", "probe.level", "tool.path"]);
  });

  it.each([
    ["@ext:acme.probe", ["probe.level"]],
    ["@ext:ACME.PROBE", ["probe.level"]],
    ["@ext:", ["probe.level", "tool.path"]],
    ["@ext: where", ["tool.path"]],
    ["@ext:nobody.here", []],
  ])("%j finds only extensions' settings: %j", (query, keys) => {
    expect(searchHits(query, defs).map((d) => d.key)).toEqual(keys);
  });

  it("a plain search finds built-in and extensions' settings, also by the extension's name", () => {
    expect(searchHits("how loud", defs).map((d) => d.key)).toEqual(["probe.level"]);
    expect(searchHits("tool", defs).map((d) => d.key)).toContain("tool.path");
    expect(searchHits("font size", defs).map((d) => d.key)).toEqual(["editor.fontSize", "terminal.fontSize"]);
  });

  it("shows a scope's own value, the user's in the workspace scope, else the default", () => {
    const def = defs[0];
    expect(rowValue(def, "user", { "probe.level": 5 }, {})).toEqual({ value: 5, modified: true });
    expect(rowValue(def, "workspace", { "probe.level": 5 }, {})).toEqual({ value: 5, modified: false });
    expect(rowValue(def, "workspace", { "probe.level": 5 }, { "probe.level": 7 })).toEqual({ value: 7, modified: true });
    expect(rowValue(def, "user", {}, { "probe.level": 7 })).toEqual({ value: 3, modified: false });
  });
});
