// Settings as extensions read them through `workspace.getConfiguration`: a tree built from dotted
// names, layered defaults < user < folder < language entries, objects merged, the section's values
// readable as properties. Language clients send whole sections to their servers, which read them
// as nested objects.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { test } from "node:test";

const require = createRequire(import.meta.url);
const { configurationFor, contributedDefaults } = require("../../exthost/configuration.cjs");

const markdownLike = {
  manifest: {
    contributes: {
      configuration: [
        {
          properties: {
            "markdown.validate.enabled": { type: "boolean", default: false },
            "markdown.validate.fragmentLinks.enabled": { type: "string", default: "warning" },
            "markdown.validate.ignoredLinks": { type: "array", items: { type: "string" } },
            "markdown.copyFiles.destination": { type: "object" },
            "markdown.untyped": { description: "no type, no default" },
            "probe.colours": { type: "object", default: { a: 1, b: 2 } },
            "probe.size": { type: ["number", "null"] },
          },
        },
      ],
      configurationDefaults: { "[markdown]": { "editor.wordWrap": "on" } },
    },
  },
};

function make(user = {}, workspace = {}, extensions = [markdownLike]) {
  const updates = [];
  const layers = () => [contributedDefaults(extensions), user, workspace];
  const config = (section, scope) => configurationFor({ layers, section, scope, update: (...args) => updates.push(args) });
  return { config, updates };
}

test("a section reads its dotted settings as nested objects, with the empty value of a type that has no default", () => {
  const { config } = make();
  assert.deepEqual(config("markdown").get("validate"), { enabled: false, fragmentLinks: { enabled: "warning" }, ignoredLinks: [] });
  assert.equal(config("markdown.validate").get("fragmentLinks.enabled"), "warning");
  assert.equal(config().get("markdown.validate.enabled"), false);
  assert.deepEqual(config("markdown").get("copyFiles"), { destination: {} });
  assert.equal(config("probe").get("size"), 0);
  // The whole-tree read a language client makes for its server's section.
  assert.equal(config(undefined).get("markdown").validate.fragmentLinks.enabled, "warning");
  assert.equal(config("markdown").has("untyped"), false);
  assert.equal(config("markdown").get("untyped", "fallback"), "fallback");
  assert.equal(config("nothing.here").get("at.all", 7), 7);
});

test("the user's value replaces a default, the folder's the user's; objects merge across layers", () => {
  const cases = [
    [{}, {}, false, { a: 1, b: 2 }],
    [{ "markdown.validate.enabled": true }, {}, true, { a: 1, b: 2 }],
    [{ "markdown.validate.enabled": true }, { "markdown.validate.enabled": false }, false, { a: 1, b: 2 }],
    [{ "probe.colours": { b: 3, c: 4 } }, {}, false, { a: 1, b: 3, c: 4 }],
    // An object written under its parent's name lands on the same keys as the dotted form.
    [{ markdown: { validate: { enabled: true } } }, { probe: { colours: { d: 5 } } }, true, { a: 1, b: 2, d: 5 }],
  ];
  for (const [user, workspace, enabled, colours] of cases) {
    const { config } = make(user, workspace);
    assert.equal(config("markdown.validate").get("enabled"), enabled, JSON.stringify([user, workspace]));
    assert.deepEqual(config("probe").get("colours"), colours, JSON.stringify([user, workspace]));
    // The siblings the user did not set keep their defaults.
    assert.equal(config("markdown").get("validate.fragmentLinks.enabled"), "warning");
  }
});

test("a language scope adds the layers' [language] entries over every plain value", () => {
  const { config } = make({ "editor.wordWrap": "off", "[markdown][plaintext]": { "editor.tabSize": 8 } }, { "editor.wordWrap": "bounded" });
  assert.equal(config("editor").get("wordWrap"), "bounded");
  assert.equal(config("editor", { languageId: "markdown" }).get("wordWrap"), "on");
  assert.equal(config("editor", { uri: "file:///a.txt", languageId: "plaintext" }).get("tabSize"), 8);
  assert.equal(config("editor", { languageId: "json" }).get("tabSize"), undefined);
  // "[language]" keys are no settings of their own.
  assert.equal(config().has("[markdown]"), false);
  const inspected = config("editor", { languageId: "markdown" }).inspect("wordWrap");
  assert.deepEqual(inspected, {
    key: "editor.wordWrap",
    defaultValue: undefined,
    globalValue: "off",
    workspaceValue: "bounded",
    defaultLanguageValue: "on",
    globalLanguageValue: undefined,
    workspaceLanguageValue: undefined,
    languageIds: ["markdown"],
  });
});

test("the section's values are readable properties, frozen; a value read and changed does not change the settings", () => {
  const { config } = make({ "probe.colours": { z: 9 } });
  const probe = config("probe");
  assert.deepEqual(probe.colours, { a: 1, b: 2, z: 9 });
  assert.ok(Object.isFrozen(probe.colours));
  assert.equal(typeof probe.get, "function");
  const colours = probe.get("colours");
  colours.a = 100;
  assert.equal(config("probe").get("colours").a, 1);
  assert.deepEqual(probe.inspect("colours"), { key: "probe.colours", defaultValue: { a: 1, b: 2 }, globalValue: { z: 9 }, workspaceValue: undefined });
});

test("update names the full key, and the language only when asked for in a language scope", () => {
  const { config, updates } = make();
  config("markdown.validate").update("enabled", true, 1);
  config("editor", { languageId: "markdown" }).update("wordWrap", "off", 1, true);
  config("editor", { languageId: "markdown" }).update("tabSize", 2, 1);
  assert.deepEqual(updates, [
    ["markdown.validate.enabled", true, 1, null],
    ["editor.wordWrap", "off", 1, "markdown"],
    ["editor.tabSize", 2, 1, null],
  ]);
});
