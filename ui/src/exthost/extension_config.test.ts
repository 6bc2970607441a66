import { afterEach, describe, expect, it, vi } from "vitest";

const files = new Map<string, string>();
vi.mock("../api", () => ({
  api: {
    fs: {
      fs_read_text: async ({ path }: { path: string }) => {
        if (!files.has(path)) throw { kind: "NotFound", message: `not found: ${path}` };
        return { content: files.get(path) };
      },
    },
  },
}));

const config = await import("./extension_config");
const { setUserSettings } = await import("../settings/effective");
const { useWorkspace } = await import("../workspace/store");

const read = async (path: string) => files.get(path) ?? null;

afterEach(() => {
  files.clear();
  vi.useRealTimers();
});

describe("the workspace layer extensions read", () => {
  it("merges each root's .vscode then .zolt settings, in root order, later keys winning", async () => {
    files.set("/a/.vscode/settings.json", '{"x": 1, "y": 1, // note\n}');
    files.set("/a/.zolt/settings.json", '{"y": 2}');
    files.set("/b/.vscode/settings.json", '{"z": 3, "x": 4}');
    files.set("/b/.zolt/settings.json", "[1, 2]");
    files.set("/c/.vscode/settings.json", "{ not json");
    expect(await config.workspaceLayers(["/a", "/b", "/c"], read)).toEqual({ x: 4, y: 2, z: 3 });
    expect(await config.workspaceLayers([], read)).toEqual({});
  });
});

function fakeDeps(root: string | null, user: Record<string, unknown> = {}) {
  const log: string[] = [];
  const deps = {
    userValue: (key: string) => user[key],
    setUser: async (key: string, value: unknown) => {
      log.push(`user ${key}=${JSON.stringify(value)}`);
      if (value === null) delete user[key];
      else user[key] = value;
    },
    reloadUser: async () => log.push("reload"),
    firstRoot: () => root,
    read,
    createDir: async (path: string) => log.push(`mkdir ${path}`),
    write: async (path: string, content: string) => {
      files.set(path, content);
      log.push(`write ${path}`);
    },
    configChanged: () => log.push("config.update"),
  };
  return { deps, log, user };
}

describe("changes of settings files", () => {
  it.each([
    [["/a/.vscode/settings.json"], true],
    [["/b/.zolt/settings.json"], true],
    [["/b/.vscode"], true],
    [["/a"], true],
    [["/a/.vscode/launch.json"], false],
    [["/c/.vscode/settings.json"], false],
    [["/a/src/settings.json"], false],
  ])("%j concerns the extensions' settings: %s", (paths, expected) => {
    expect(config.touchesWorkspaceConfig(paths, ["/a", "/b"])).toBe(expected);
  });
});

describe("workspace.updateConfiguration", () => {
  it("stores a user value, reads the user settings again and tells the host", async () => {
    const { deps, log } = fakeDeps("/p");
    expect(await config.updateConfiguration(["probe.level", 9, 1, null], deps)).toBeNull();
    expect(await config.updateConfiguration(["probe.level", null, true, null], deps)).toBeNull();
    expect(log).toEqual(["user probe.level=9", "reload", "config.update", "user probe.level=null", "reload", "config.update"]);
  });

  it("keeps a language's values in one object under its bracketed id, removed once empty", async () => {
    const { deps, user } = fakeDeps("/p", { "[python]": { "editor.tabSize": 2 } });
    await config.updateConfiguration(["probe.level", 5, 1, "python"], deps);
    expect(user["[python]"]).toEqual({ "editor.tabSize": 2, "probe.level": 5 });
    await config.updateConfiguration(["editor.tabSize", null, 1, "python"], deps);
    await config.updateConfiguration(["probe.level", null, 1, "python"], deps);
    expect("[python]" in user).toBe(false);
  });

  it("edits the first root's .vscode/settings.json in place, creating it when missing", async () => {
    const { deps, log } = fakeDeps("/p");
    await config.updateConfiguration(["probe.level", 4, 2, null], deps);
    expect(log).toEqual(["mkdir /p/.vscode", "write /p/.vscode/settings.json", "config.update"]);
    expect(JSON.parse(files.get("/p/.vscode/settings.json")!)).toEqual({ "probe.level": 4 });

    files.set("/p/.vscode/settings.json", '{\n  // keep me\n  "other": true,\n  "probe.level": 4\n}\n');
    await config.updateConfiguration(["probe.level", 6, 3, null], deps);
    let text = files.get("/p/.vscode/settings.json")!;
    expect(text).toContain("// keep me");
    expect(text).toContain('"probe.level": 6');
    await config.updateConfiguration(["probe.level", null, 2, null], deps);
    text = files.get("/p/.vscode/settings.json")!;
    expect(text).not.toContain("probe.level");
    expect(text).toContain('"other": true');
  });

  it("refuses a folder value without a folder, and a file that is not an object", async () => {
    await expect(config.updateConfiguration(["probe.level", 4, 2, null], fakeDeps(null).deps)).rejects.toThrow("Open a folder to change workspace settings.");
    files.set("/p/.vscode/settings.json", "[1]");
    const { deps, log } = fakeDeps("/p");
    await expect(config.updateConfiguration(["probe.level", 4, 2, null], deps)).rejects.toThrow();
    expect(files.get("/p/.vscode/settings.json")).toBe("[1]");
    expect(log).toEqual([]);
  });
});

describe("config.update", () => {
  it("sends the user's and the trusted folder's settings once changes have settled", async () => {
    vi.useFakeTimers();
    files.set("/p/.vscode/settings.json", '{"probe.level": 8}');
    useWorkspace.setState({ roots: ["/p"], trust: "trusted" });
    setUserSettings({ "editor.fontSize": 16, "probe.name": "x", keybindings: { a: "ctrl+a" } });
    const sent: unknown[] = [];
    const host = { current: {} as never, notify: (method: string, args: unknown[]) => sent.push([method, ...args]) };
    config.scheduleConfigUpdate(() => host);
    config.scheduleConfigUpdate(() => host);
    await vi.advanceTimersByTimeAsync(config.CONFIG_DELAY_MS + 10);
    expect(sent).toEqual([["config.update", { user: { "editor.fontSize": 16, "probe.name": "x" }, workspace: { "probe.level": 8 } }]]);

    // An untrusted folder's files do not reach extensions.
    useWorkspace.setState({ trust: "undecided" });
    config.scheduleConfigUpdate(() => host);
    await vi.advanceTimersByTimeAsync(config.CONFIG_DELAY_MS + 10);
    expect(sent[1]).toEqual(["config.update", { user: { "editor.fontSize": 16, "probe.name": "x" }, workspace: {} }]);
  });
});
