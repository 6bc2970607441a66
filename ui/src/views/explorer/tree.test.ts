import { beforeEach, describe, expect, it, vi } from "vitest";
import { compareEntries } from "./listing_patch";
import type { DirEntry } from "./tree";

// A small stand-in for the disk behind the two listing commands: both answer from the same folders,
// so what the tree shows after any mix of them can be checked against a fresh listing.
const disk = new Map<string, Map<string, DirEntry>>();
const calls: { name: string; args: { path?: string; paths?: string[] } }[] = [];
const failing = new Set<string>();
// A command waits for this before it answers, when a test holds it.
let gate: Promise<void> | null = null;

function put(folder: string, name: string, kind: "dir" | "file" = "file", mtimeMs = 1): void {
  if (!disk.has(folder)) disk.set(folder, new Map());
  disk.get(folder)!.set(name, { name, path: `${folder}/${name}`, kind, isSymlink: false, size: 0, mtimeMs });
}
const listing = (folder: string) => [...(disk.get(folder)?.values() ?? [])].map((e) => ({ ...e })).sort(compareEntries);

vi.mock("../../api", () => ({
  api: {
    fs: {
      fs_list_dir: async (args: { path: string }) => {
        calls.push({ name: "fs_list_dir", args });
        if (gate) await gate;
        return listing(args.path);
      },
      fs_list_entries: async (args: { paths: string[] }) => {
        calls.push({ name: "fs_list_entries", args });
        if (gate) await gate;
        if (failing.has("fs_list_entries")) throw { kind: "Io", message: "i/o error" };
        return args.paths.map((path) => {
          const cut = path.lastIndexOf("/");
          const found = disk.get(path.slice(0, cut))?.get(path.slice(cut + 1));
          return found ? { ...found } : null;
        });
      },
    },
  },
}));
vi.mock("../../workspace/actions", () => ({ scheduleSessionSave: () => {} }));
vi.mock("../../workspace/expanded_folders", () => ({ connectExpandedFolders: () => {} }));
vi.mock("../common/fs_events", () => ({ onFsChanged: () => () => {} }));

const { listFolder, refreshFor, updateEntries, useTree } = await import("./tree");

const shown = (folder: string) => useTree.getState().children[folder]?.map((e) => e.name);
const names = (folder: string) => listing(folder).map((e) => e.name);
const called = () => calls.map((c) => c.name);

beforeEach(async () => {
  disk.clear();
  failing.clear();
  gate = null;
  useTree.setState({ children: {}, errors: {}, expanded: {} });
  for (let i = 0; i < 50; i++) put("/w", `f${String(i).padStart(2, "0")}.txt`);
  put("/w", "sub", "dir");
  put("/w/sub", "a.txt");
  await listFolder("/w");
  await listFolder("/w/sub");
  calls.length = 0;
});

describe("keeping listed folders current", () => {
  it("updates the rows a change names without listing the folder again", async () => {
    const before = useTree.getState().children["/w"];
    put("/w", "f10a.txt");
    put("/w", "f20.txt", "file", 2);
    disk.get("/w")!.delete("f30.txt");
    refreshFor(["/w/f10a.txt", "/w/f20.txt", "/w/f30.txt"]);
    await updateEntries("/w", []);
    await vi.waitFor(() => expect(shown("/w")).toEqual(names("/w")));
    expect(called()).toEqual(["fs_list_entries"]);
    expect(calls[0].args.paths).toEqual(["/w/f10a.txt", "/w/f20.txt", "/w/f30.txt"]);
    // Rows the change did not name keep their entries.
    const after = useTree.getState().children["/w"];
    expect(after.find((e) => e.name === "f05.txt")).toBe(before.find((e) => e.name === "f05.txt"));
    expect(after.find((e) => e.name === "f20.txt")?.mtimeMs).toBe(2);
  });

  it("lists the folder when the look-up fails, or when a change names most of it", async () => {
    failing.add("fs_list_entries");
    put("/w", "new.txt");
    await updateEntries("/w", ["/w/new.txt"]);
    await vi.waitFor(() => expect(shown("/w")).toEqual(names("/w")));
    expect(called()).toEqual(["fs_list_entries", "fs_list_dir"]);

    calls.length = 0;
    put("/w/sub", "b.txt");
    await updateEntries("/w/sub", ["/w/sub/b.txt"]);
    expect(called()).toEqual(["fs_list_dir"]);
    expect(shown("/w/sub")).toEqual(["a.txt", "b.txt"]);
  });

  it("lists again a changed path that is itself a listed folder, and leaves folders not listed alone", async () => {
    put("/w/sub", "c.txt");
    put("/elsewhere", "x.txt");
    refreshFor(["/w/sub", "/elsewhere/x.txt"]);
    await vi.waitFor(() => expect(shown("/w/sub")).toEqual(["a.txt", "c.txt"]));
    expect(calls.map((c) => `${c.name} ${c.args.path ?? c.args.paths?.join(",")}`)).toEqual(["fs_list_dir /w/sub", "fs_list_entries /w/sub"]);
  });

  it("runs one piece of work per folder: changes named meanwhile are looked up once after it", async () => {
    let open = () => {};
    gate = new Promise<void>((resolve) => (open = resolve));
    put("/w", "late-1.txt");
    const first = updateEntries("/w", ["/w/late-1.txt"]);
    put("/w", "late-2.txt");
    put("/w", "late-3.txt");
    const second = updateEntries("/w", ["/w/late-2.txt"]);
    const third = updateEntries("/w", ["/w/late-3.txt"]);
    expect(called()).toEqual(["fs_list_entries"]);
    gate = null;
    open();
    await first;
    await Promise.all([second, third]);
    // Awaiting a queued change settles once it is applied.
    expect(shown("/w")).toEqual(names("/w"));
    expect(calls.map((c) => c.args.paths)).toEqual([["/w/late-1.txt"], ["/w/late-2.txt", "/w/late-3.txt"]]);
  });

  it("lets a listing asked for meanwhile cover the changes named meanwhile", async () => {
    let open = () => {};
    gate = new Promise<void>((resolve) => (open = resolve));
    put("/w", "x1.txt");
    const first = updateEntries("/w", ["/w/x1.txt"]);
    const relisted = listFolder("/w");
    put("/w", "x2.txt");
    const later = updateEntries("/w", ["/w/x2.txt"]);
    gate = null;
    open();
    await Promise.all([first, relisted, later]);
    expect(called()).toEqual(["fs_list_entries", "fs_list_dir"]);
    expect(shown("/w")).toEqual(names("/w"));
  });
});
