// What the file tree does to entries: create, rename, delete, copy, cut, paste, move, and the
// messages it shows when one of them fails.
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { confirm, notify } from "../../ui/notify";
import { copyText } from "../common/clipboard";
import { announceFsChange } from "../common/fs_events";
import { basename, dirname, joinPath, relativePath } from "../common/paths";
import { settingNow } from "../common/settings";
import { renameDocuments } from "../editor/documents";
import { openFile } from "../editor/open_file";
import { deleteQuestion } from "./names";
import { forget, select, setExpanded, updateEntries, useTree } from "./tree";

// Listeners told about paths that moved, so panes showing them can follow.
type MoveListener = (oldPath: string, newPath: string) => void;
type GoneListener = (path: string) => void;
const moveListeners = new Set<MoveListener>();
const goneListeners = new Set<GoneListener>();

export function onEntryMoved(listener: MoveListener): () => void {
  moveListeners.add(listener);
  return () => moveListeners.delete(listener);
}

export function onEntryDeleted(listener: GoneListener): () => void {
  goneListeners.add(listener);
  return () => goneListeners.delete(listener);
}

function moved(oldPath: string, newPath: string): void {
  renameDocuments(oldPath, newPath);
  for (const listener of moveListeners) listener(oldPath, newPath);
}

// Moves made elsewhere (an extension's workspace edit) reach the documents and panes the same way.
export function announceEntryMoved(oldPath: string, newPath: string): void {
  moved(oldPath, newPath);
}

// The rows of entries the tree itself changed, each in its folder: only those rows are looked up.
function updateRowsOf(paths: string[]): Promise<unknown> {
  const byFolder = new Map<string, string[]>();
  for (const path of paths) {
    const list = byFolder.get(dirname(path));
    if (list) list.push(path);
    else byFolder.set(dirname(path), [path]);
  }
  return Promise.all([...byFolder].map(([folder, list]) => updateEntries(folder, list)));
}

export async function createEntry(folder: string, name: string, kind: "file" | "folder"): Promise<void> {
  const path = joinPath(folder, name);
  try {
    if (kind === "file") await api.fs.fs_create_file({ path });
    else await api.fs.fs_create_dir({ path });
  } catch (error) {
    notify("error", `Could not create ${name}: ${errorMessage(error)}`);
    return;
  }
  setExpanded(folder, true);
  await updateEntries(folder, [path]);
  select([path], path);
  announceFsChange([folder]);
  if (kind === "file") openFile(path);
}

export async function renameEntry(path: string, newName: string): Promise<void> {
  if (newName === basename(path)) return;
  let newPath: string;
  try {
    newPath = await api.fs.fs_rename<string>({ path, newName });
  } catch (error) {
    notify("error", `Could not rename: ${errorMessage(error)}`);
    return;
  }
  moved(path, newPath);
  forget([path]);
  await updateEntries(dirname(path), [path, newPath]);
  select([newPath], newPath);
}

export async function deleteEntries(paths: string[], permanent: boolean): Promise<void> {
  if (paths.length === 0) return;
  if (permanent || settingNow("explorer.confirmDelete", true)) {
    const question = deleteQuestion(paths.map(basename), permanent);
    if (!(await confirm(question.title, question.message, question.button, true))) return;
  }
  const gone: string[] = [];
  for (const path of paths) {
    try {
      await api.fs.fs_delete({ path, permanent });
      gone.push(path);
    } catch (error) {
      notify("error", `Could not delete ${basename(path)}: ${errorMessage(error)}`);
    }
  }
  for (const path of gone) {
    // Open editors of deleted files close unless they hold unsaved changes.
    for (const listener of goneListeners) listener(path);
  }
  forget(gone);
  void updateRowsOf(gone);
}

export function copyEntries(paths: string[]): void {
  if (paths.length) useTree.setState({ clipboard: { mode: "copy", paths } });
}

export function cutEntries(paths: string[]): void {
  if (paths.length) useTree.setState({ clipboard: { mode: "cut", paths } });
}

export async function pasteInto(folder: string): Promise<void> {
  const clip = useTree.getState().clipboard;
  if (!clip) return;
  const created: string[] = [];
  for (const path of clip.paths) {
    try {
      if (clip.mode === "copy") {
        created.push(await api.fs.fs_copy_into<string>({ path, destDir: folder }));
      } else {
        const newPath = await api.fs.fs_move_into<string>({ path, destDir: folder });
        moved(path, newPath);
        created.push(newPath);
      }
    } catch (error) {
      notify("error", `Could not paste ${basename(path)}: ${errorMessage(error)}`);
    }
  }
  if (clip.mode === "cut") {
    useTree.setState({ clipboard: null });
    forget(clip.paths);
    void updateRowsOf(clip.paths);
  }
  setExpanded(folder, true);
  await updateEntries(folder, created);
  if (created.length) select(created, created[0]);
}

export async function moveEntries(paths: string[], folder: string): Promise<void> {
  const done: string[] = [];
  for (const path of paths) {
    if (dirname(path) === folder || path === folder) continue;
    try {
      const newPath = await api.fs.fs_move_into<string>({ path, destDir: folder });
      moved(path, newPath);
      done.push(newPath);
    } catch (error) {
      notify("error", `Could not move ${basename(path)}: ${errorMessage(error)}`);
    }
  }
  if (!done.length) return;
  forget(paths);
  void updateRowsOf(paths);
  setExpanded(folder, true);
  await updateEntries(folder, done);
  select(done, done[0]);
}

export function copyPath(path: string): void {
  void copyText(path);
}

export function copyRelativePath(roots: string[], path: string): void {
  void copyText(relativePath(roots, path));
}

export async function revealEntry(path: string): Promise<void> {
  try {
    await api.fs.fs_reveal({ path });
  } catch (error) {
    notify("error", errorMessage(error));
  }
}
