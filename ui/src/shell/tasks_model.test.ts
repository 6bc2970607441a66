import { describe, expect, test } from "vitest";
import { parseJsonc } from "../settings/jsonc";
import { defaultTask, markDefaultBuild, parseTasks, shellQuote, TASKS_TEMPLATE } from "./tasks_model";

const ROOT = "/home/u/proj";

const FILE = `{
  // comments and trailing commas are allowed
  "version": "2.0.0",
  "tasks": [
    { "label": "compile", "type": "shell", "command": "make -C \${workspaceFolder}", "group": "build" },
    { "label": "unit", "type": "process", "command": "./run tests", "args": ["--name", "it's here", { "value": "$HOME" }], "group": { "kind": "test", "isDefault": true }, "options": { "cwd": "\${workspaceFolder}/sub" } },
    { "label": "lint", "command": "eslint .", "linux": { "command": "npx eslint ." } },
    { "label": "", "command": "x" },
    { "label": "no command" },
    { "label": "bad args", "command": "x", "args": [3] },
  ],
}`;

describe("reading tasks", () => {
  test("turns each task into the line its terminal types, with words quoted and the folder filled in", () => {
    const { tasks } = parseTasks(FILE, ROOT);
    expect(tasks.map((t) => [t.label, t.line, t.cwd, t.group, t.isDefault])).toEqual([
      ["compile", "make -C /home/u/proj", null, "build", false],
      ["unit", `'./run tests' --name 'it'\\''s here' '$HOME'`, "/home/u/proj/sub", "test", true],
      ["lint", "npx eslint .", null, null, false],
    ]);
  });

  test("names the entries it leaves out", () => {
    expect(parseTasks(FILE, ROOT).skipped).toEqual(["entry 4 has no label", '"no command" has no command', '"bad args" has an argument that is not text']);
  });

  test.each([
    ["not JSON", "{ tasks: [", /at offset/],
    ["an array", "[]", /does not hold a JSON object/],
    ["no tasks list", '{ "version": "2.0.0" }', /no "tasks" list/],
  ])("refuses a file that is %s", (_name, text, message) => {
    expect(() => parseTasks(text, ROOT)).toThrow(message);
  });

  test.each([
    ["plain", "plain"],
    ["a b", "'a b'"],
    ["", "''"],
    ["$(rm -rf ~)", "'$(rm -rf ~)'"],
    ["semi;colon", "'semi;colon'"],
    ["it's", `'it'\\''s'`],
  ])("quotes %j as %s", (word, quoted) => {
    expect(shellQuote(word)).toBe(quoted);
  });
});

describe("the build and test tasks", () => {
  const task = (label: string, group: "build" | "test" | null, isDefault = false, index = 0) => ({ label, line: label, cwd: null, group, isDefault, index });

  test.each([
    ["the default among several", [task("a", "build"), task("b", "build", true)], "b"],
    ["the only one", [task("a", "build"), task("t", "test")], "a"],
    ["none when several and no default", [task("a", "build"), task("b", "build")], null],
    ["none when the group is empty", [task("t", "test")], null],
  ])("build runs %s", (_name, tasks, expected) => {
    expect(defaultTask(tasks, "build")?.label ?? null).toBe(expected);
  });

  test("marking a default build task keeps comments and leaves one default", () => {
    const { tasks } = parseTasks(TASKS_TEMPLATE, ROOT);
    const extra = TASKS_TEMPLATE.replace('"group": "test"', '"group": "build"');
    const parsed = parseTasks(extra, ROOT).tasks;
    const out = markDefaultBuild(extra, parsed, parsed[1]);
    expect(out).toContain("// Tasks run in a terminal");
    const groups = (parseJsonc(out) as { tasks: { group: unknown }[] }).tasks.map((t) => t.group);
    expect(groups).toEqual(["build", { kind: "build", isDefault: true }]);
    expect(defaultTask(parseTasks(out, ROOT).tasks, "build")?.label).toBe("test");
    expect(tasks.length).toBe(2);
  });
});
