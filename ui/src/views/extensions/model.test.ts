import { expect, test } from "vitest";
import { engineRow, engineRows, type AgentDetection } from "./model";

const engine = (over: Partial<AgentDetection>): AgentDetection => ({
  id: "claude",
  name: "Claude Code",
  vendor: "Anthropic",
  path: "/bin/claude",
  version: "2.1.3 (Claude Code)",
  versionError: null,
  auth: "found",
  authDetail: "~/.claude/.credentials.json exists",
  installHint: "npm install -g something",
  ...over,
});

test.each([
  [{}, { installText: "Installed", versionText: "2.1.3 (Claude Code)", signInText: "Signed in", signInTone: "ok" }],
  [{ auth: "notFound" as const }, { signInText: "Not signed in", signInTone: "warn" }],
  [{ auth: "unknown" as const }, { signInText: "Sign-in unknown", signInTone: "off" }],
  [{ version: null, versionError: "exited with 1" }, { versionText: "version unknown: exited with 1" }],
  [{ path: null, version: null }, { installed: false, installText: "Not installed", versionText: "", detail: "npm install -g something" }],
])("engine %j", (over, expected) => {
  expect(engineRow(engine(over))).toMatchObject(expected);
});

test("installed engines come first, in detection order", () => {
  const rows = engineRows([engine({ id: "a", path: null }), engine({ id: "b" }), engine({ id: "c" })]);
  expect(rows.map((row) => row.id)).toEqual(["b", "c", "a"]);
});
