import { describe, expect, it } from "vitest";
import { extensionFilter, extensionSettingDefs, labelOfKey, numberFieldValue, validateExtensionValue, type ExtensionValueSpec } from "./extension_settings";

const manifest = {
  contributes: {
    configuration: [
      {
        title: "Probe",
        properties: {
          "probe.enabled": { type: "boolean", default: true, description: "Turns it on" },
          "probe.level": { type: "integer", minimum: 1, maximum: 10, default: 3, markdownDescription: "How **loud**", description: "plain" },
          "probe.ratio": { type: "number" },
          "probe.name": { type: "string", maxLength: 5 },
          "probe.mode": { type: "string", enum: ["fast", "slow"], enumItemLabels: ["Fast"], default: "slow" },
          "probe.paths": { type: "array", default: ["a"] },
          "probe.env": { type: "object" },
          "probe.maybe": { type: ["string", "null"], default: null },
          "probe.either": { type: ["string", "number"], default: 1 },
          "editor.fontSize": { type: "number", default: 99 },
        },
      },
      { properties: { "probe.extra": { type: "boolean" } } },
    ],
  },
};

describe("extensionSettingDefs", () => {
  const defs = extensionSettingDefs(
    [
      { id: "acme.probe", displayName: "Acme Probe", manifest },
      // A second extension may not take over a key the first one declared.
      { id: "other.ext", manifest: { contributes: { configuration: { properties: { "probe.level": { type: "string" }, "other.on": { type: "boolean" } } } } } },
    ],
    (key) => key === "editor.fontSize",
  );
  const byKey = new Map(defs.map((d) => [d.key, d]));

  it("reads every property once, leaving out keys of built-in settings and keys claimed earlier", () => {
    expect(defs.map((d) => d.key)).toEqual([
      "probe.enabled", "probe.level", "probe.ratio", "probe.name", "probe.mode", "probe.paths", "probe.env", "probe.maybe", "probe.either", "probe.extra", "other.on",
    ]);
    expect(byKey.get("probe.level")!.extensionId).toBe("acme.probe");
    expect(byKey.get("other.on")!.extensionName).toBe("other.ext");
  });

  it.each<[string, ExtensionValueSpec, unknown]>([
    ["probe.enabled", { type: "boolean" }, true],
    ["probe.level", { type: "number", integer: true, min: 1, max: 10 }, 3],
    ["probe.ratio", { type: "number", integer: false, min: undefined, max: undefined }, 0],
    ["probe.name", { type: "string", maxLength: 5 }, ""],
    ["probe.mode", { type: "enum", values: ["fast", "slow"], labels: { fast: "Fast", slow: "slow" } }, "slow"],
    ["probe.paths", { type: "array" }, ["a"]],
    ["probe.env", { type: "object" }, {}],
    ["probe.maybe", { type: "string", maxLength: undefined, nullable: true }, null],
    ["probe.either", { type: "json" }, 1],
    ["probe.extra", { type: "boolean" }, false],
  ])("%s has the declared type and default", (key, spec, fallback) => {
    const def = byKey.get(key)!;
    expect(def.spec).toEqual(spec);
    expect(def.default).toEqual(fallback);
    expect(def.section).toBe("Extensions");
  });

  it("labels rows with the section's title or the extension's name, and prefers the markdown description", () => {
    expect(byKey.get("probe.level")!.label).toBe("Probe › Level");
    expect(byKey.get("probe.extra")!.label).toBe("Acme Probe › Extra");
    expect(byKey.get("probe.level")!.description).toBe("How **loud**");
  });

  it("reads manifests without configuration, or with broken parts, as no settings", () => {
    expect(extensionSettingDefs([{ id: "a.b", manifest: null }, { id: "a.c", manifest: { contributes: { configuration: { properties: 3 } } } }])).toEqual([]);
  });
});

describe("validateExtensionValue", () => {
  it.each<[ExtensionValueSpec, unknown, boolean]>([
    [{ type: "boolean" }, false, true],
    [{ type: "boolean" }, "true", false],
    [{ type: "number", integer: true, min: 1, max: 10 }, 10, true],
    [{ type: "number", integer: true, min: 1, max: 10 }, 11, false],
    [{ type: "number", integer: true, min: 1, max: 10 }, 2.5, false],
    [{ type: "number", integer: false }, 2.5, true],
    [{ type: "number", integer: false }, Number.NaN, false],
    [{ type: "string", maxLength: 3 }, "abc", true],
    [{ type: "string", maxLength: 3 }, "abcd", false],
    [{ type: "string" }, "x".repeat(10001), false],
    [{ type: "enum", values: ["a"] }, "a", true],
    [{ type: "enum", values: ["a"] }, "b", false],
    [{ type: "array" }, [], true],
    [{ type: "array" }, {}, false],
    [{ type: "object" }, {}, true],
    [{ type: "object" }, [], false],
    [{ type: "string" }, null, false],
    [{ type: "string", nullable: true }, null, true],
    [{ type: "json" }, null, true],
    [{ type: "json" }, { any: [1] }, true],
  ])("%j accepts %j: %s", (spec, value, ok) => {
    expect(validateExtensionValue(spec, value) !== undefined).toBe(ok);
  });
});

describe("extensionFilter and labelOfKey", () => {
  it.each([
    ["@ext:acme.probe", { extensionId: "acme.probe", rest: "" }],
    ["  @EXT:acme.probe  level ", { extensionId: "acme.probe", rest: "level" }],
    ["@ext:", { extensionId: "", rest: "" }],
    ["probe", null],
  ])("%j", (query, expected) => {
    expect(extensionFilter(query)).toEqual(expected);
  });
  it.each([
    ["probe.maxTokenCount", "Max Token Count"],
    ["probe.trace_server", "Trace Server"],
    ["single", "Single"],
  ])("%s reads %s", (key, label) => {
    expect(labelOfKey(key)).toBe(label);
  });
});

describe("number fields of settings that may be null", () => {
  // As markdown-language-features and others declare them: ["number", "null"], default null.
  const [def] = extensionSettingDefs([
    { id: "pub.x", manifest: { contributes: { configuration: { properties: { "x.limit": { type: ["number", "null"], default: null } } } } } },
  ]);
  it("reads the type as a nullable number with the default null", () => {
    expect(def.spec).toMatchObject({ type: "number", nullable: true });
    expect(def.default).toBeNull();
  });
  it.each([
    ["", null, null],
    ["  ", null, null],
    ["12", 12, 12],
    ["x", Number.NaN, undefined],
  ])("%j -> %s, accepted as %s", (text, value, accepted) => {
    const spec = def.spec as Extract<ExtensionValueSpec, { type: "number" }>;
    expect(numberFieldValue(spec, text)).toEqual(value);
    expect(validateExtensionValue(spec, numberFieldValue(spec, text))).toEqual(accepted);
  });
  it("keeps an empty field of a plain number refused", () => {
    const spec: ExtensionValueSpec = { type: "number", integer: false };
    expect(validateExtensionValue(spec, numberFieldValue(spec, ""))).toBeUndefined();
  });
});
