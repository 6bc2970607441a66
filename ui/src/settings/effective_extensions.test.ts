import { beforeEach, describe, expect, it, vi } from "vitest";

// The settings commands and the workspace file as the store reaches them: a real text in memory.
const stored: Record<string, unknown> = {};
const files = new Map<string, string>();
const notices: [string, string][] = [];

vi.mock("../api", () => ({
  api: {
    settings: {
      settings_set_user: async ({ key, value }: { key: string; value: unknown }) => {
        if (value === null) delete stored[key];
        else stored[key] = value;
        return null;
      },
    },
    fs: {
      fs_create_dir: async () => null,
      fs_read_text: async ({ path }: { path: string }) => {
        if (!files.has(path)) throw { kind: "NotFound", message: `not found: ${path}` };
        return { content: files.get(path) };
      },
      fs_write_text: async ({ path, content }: { path: string; content: string }) => {
        files.set(path, content);
        return null;
      },
    },
  },
}));
vi.mock("../ui/notify", () => ({ notify: (kind: string, text: string) => notices.push([kind, text]) }));

const { extensionSettingDefs } = await import("./extension_settings");
const effective = await import("./effective");
const { useWorkspace } = await import("../workspace/store");

const defs = extensionSettingDefs([
  { id: "acme.probe", manifest: { contributes: { configuration: { properties: { "probe.level": { type: "integer", minimum: 1, maximum: 10 }, "probe.paths": { type: "array" } } } } } },
]);

beforeEach(() => {
  for (const key of Object.keys(stored)) delete stored[key];
  files.clear();
  notices.length = 0;
  effective.setExtensionSettingDefs(defs);
  useWorkspace.setState({ roots: ["/proj"], trust: "trusted" });
});

describe("extensions' settings in the settings store", () => {
  it("keeps keys the built-in table does not know apart from the built-in ones, and leaves out key chords", () => {
    effective.setUserSettings({ "editor.fontSize": 16, "editor.tabSize": 99, "probe.level": 4, "not.installed": "kept", keybindings: { a: "ctrl+a" } });
    const state = effective.useSettingsStore.getState();
    expect(state.user).toEqual({ "editor.fontSize": 16 });
    expect(state.userOther).toEqual({ "probe.level": 4, "not.installed": "kept" });
    expect(state.effective["probe.level"]).toBeUndefined();
  });

  it("writes a valid value of an extension's setting to the user scope and refuses one that breaks its type", async () => {
    effective.setUserSettings({});
    expect(await effective.setSetting("user", "probe.level", 7)).toBe(true);
    expect(stored["probe.level"]).toBe(7);
    expect(effective.useSettingsStore.getState().userOther).toEqual({ "probe.level": 7 });

    expect(await effective.setSetting("user", "probe.level", 11)).toBe(false);
    expect(await effective.setSetting("user", "probe.paths", "not a list")).toBe(false);
    expect(await effective.setSetting("user", "nobody.defines", 1)).toBe(false);
    expect(notices.map(([, text]) => text)).toEqual(["Invalid value for probe.level", "Invalid value for probe.paths", "Invalid value for nobody.defines"]);
    expect(stored).toEqual({ "probe.level": 7 });

    expect(await effective.setSetting("user", "probe.level")).toBe(true);
    expect(stored).toEqual({});
    expect(effective.useSettingsStore.getState().userOther).toEqual({});
  });

  it("writes the workspace scope into .zolt/settings.json, keeping what the file already holds", async () => {
    files.set("/proj/.zolt/settings.json", '{\n  // mine\n  "editor.fontSize": 12\n}\n');
    await effective.loadWorkspaceSettings();
    expect(await effective.setSetting("workspace", "probe.paths", ["src", "lib"])).toBe(true);
    const text = files.get("/proj/.zolt/settings.json")!;
    expect(text).toContain("// mine");
    expect(text).toContain('"editor.fontSize": 12');
    expect(text).toContain('"probe.paths"');
    const state = effective.useSettingsStore.getState();
    expect(state.workspaceOther).toEqual({ "probe.paths": ["src", "lib"] });
    expect(state.workspace).toEqual({ "editor.fontSize": 12 });
  });

  it("does not warn about extensions' keys in the workspace file", async () => {
    files.set("/proj/.zolt/settings.json", '{"probe.level": 2, "editor.tabSize": 99}');
    await effective.loadWorkspaceSettings();
    expect(notices).toEqual([["warning", "Ignored invalid workspace settings: editor.tabSize"]]);
    expect(effective.useSettingsStore.getState().workspaceOther).toEqual({ "probe.level": 2 });
  });
});
