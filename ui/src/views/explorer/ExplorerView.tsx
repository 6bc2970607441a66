// The file tree of the workspace roots with its actions, and the foldable list of sessions.
import { useCallback, useEffect, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import type { SideViewProps } from "../../layout/registry";
import { useSetting } from "../../settings/effective";
import { useWorkspace } from "../../workspace/store";
import { ContextMenu, type MenuItem, type MenuState } from "../common/ContextMenu";
import { basename, dirname, relativePath, rootFor } from "../common/paths";
import { openFile } from "../editor/open_file";
import { useDocuments } from "../editor/documents";
import { findInFolder } from "../search/store";
import { SessionsList } from "../sessions/SessionsList";
import { newTerminal } from "../../shell/panes";
import { pickAndOpenFolder } from "../../workspace/actions";
import {
  copyEntries,
  copyPath,
  copyRelativePath,
  createEntry,
  cutEntries,
  deleteEntries,
  moveEntries,
  pasteInto,
  renameEntry,
  revealEntry,
} from "./actions";
import { validateNewName } from "./names";
import {
  collapseAll,
  entryOf,
  followFsChanges,
  listFolder,
  refreshAll,
  select,
  setExpanded,
  siblingNames,
  toggleFolder,
  useTree,
  visibleOrder,
  type DirEntry,
  type Editing,
} from "./tree";

const DRAG_TYPE = "application/x-zolt-paths";

export function ExplorerView(_props: Partial<SideViewProps> | object) {
  const roots = useWorkspace((s) => s.roots);
  const [sessionsOpen, setSessionsOpen] = useState(true);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const treeRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    followFsChanges();
    for (const root of roots) {
      if (useTree.getState().expanded[root] === undefined) setExpanded(root, true);
      else if (useTree.getState().expanded[root]) void listFolder(root);
    }
  }, [roots]);

  const targetFolder = useCallback((): string | null => {
    const { selection } = useTree.getState();
    const first = selection[0];
    if (!first) return roots[0] ?? null;
    if (roots.includes(first)) return first;
    const entry = entryOf(first);
    return entry?.kind === "dir" ? first : dirname(first);
  }, [roots]);

  const startCreate = (mode: "file" | "folder", folder = targetFolder()) => {
    if (!folder) return;
    setExpanded(folder, true);
    useTree.setState({ editing: { mode, path: folder } });
  };

  const menuFor = (path: string, isDir: boolean): MenuItem[] => {
    const { selection, clipboard } = useTree.getState();
    const targets = selection.includes(path) ? selection : [path];
    const isRoot = roots.includes(path);
    const folder = isDir ? path : dirname(path);
    const items: MenuItem[] = [];
    if (isDir) {
      items.push({ label: "New File…", action: () => startCreate("file", path) });
      items.push({ label: "New Folder…", action: () => startCreate("folder", path) });
      items.push({ separator: true, label: "" });
    } else {
      items.push({ label: "Open", action: () => openFile(path) });
      items.push({ separator: true, label: "" });
    }
    items.push({ label: "Open in Integrated Terminal", action: () => void newTerminal("auto", folder) });
    items.push({ label: "Find in Folder…", action: () => findInFolder(relativePath(roots, folder)) });
    items.push({ label: "Reveal in File Manager", action: () => void revealEntry(path) });
    items.push({ separator: true, label: "" });
    items.push({ label: "Cut", hint: "Ctrl+X", disabled: isRoot, action: () => cutEntries(targets) });
    items.push({ label: "Copy", hint: "Ctrl+C", action: () => copyEntries(targets) });
    items.push({ label: "Paste", hint: "Ctrl+V", disabled: !clipboard, action: () => void pasteInto(folder) });
    items.push({ separator: true, label: "" });
    items.push({ label: "Copy Path", action: () => copyPath(path) });
    items.push({ label: "Copy Relative Path", action: () => copyRelativePath(roots, path) });
    if (!isRoot) {
      items.push({ separator: true, label: "" });
      items.push({ label: "Rename…", hint: "F2", action: () => useTree.setState({ editing: { mode: "rename", path } }) });
      items.push({ label: "Delete", hint: "Delete", action: () => void deleteEntries(targets, false) });
    }
    return items;
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (useTree.getState().editing) return;
    const { selection } = useTree.getState();
    const first = selection[0];
    const ctrl = e.ctrlKey || e.metaKey;
    const editable = selection.filter((p) => !roots.includes(p));
    if (e.key === "F2" && first && !roots.includes(first)) {
      useTree.setState({ editing: { mode: "rename", path: first } });
    } else if (e.key === "Delete" && editable.length) {
      void deleteEntries(editable, e.shiftKey);
    } else if (ctrl && e.key.toLowerCase() === "c" && selection.length) {
      copyEntries(selection);
    } else if (ctrl && e.key.toLowerCase() === "x" && editable.length) {
      cutEntries(editable);
    } else if (ctrl && e.key.toLowerCase() === "v") {
      const folder = targetFolder();
      if (folder) void pasteInto(folder);
    } else if (e.key === "Enter" && first) {
      const entry = entryOf(first);
      if (entry?.kind === "file") openFile(first);
      else toggleFolder(first);
    } else if ((e.key === "ArrowDown" || e.key === "ArrowUp") && roots.length) {
      const order = visibleOrder(roots);
      const at = first ? order.indexOf(first) : -1;
      const next = order[Math.max(0, Math.min(order.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
      if (next) select([next], next);
    } else {
      return;
    }
    e.preventDefault();
  };

  if (roots.length === 0) {
    return (
      <div className="zv-explorer zv-empty" data-view="explorer">
        <p>Open a folder to browse files, search and use source control.</p>
        <button
          className="zv-button"
          onClick={() => void pickAndOpenFolder()}
        >
          Open Folder…
        </button>
      </div>
    );
  }

  return (
    <div className="zv-explorer" data-view="explorer">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Explorer</span>
        <span className="zv-spacer" />
        <button className="zv-icon" title="New File…" aria-label="New File…" onClick={() => startCreate("file")}>
          <span className="codicon codicon-new-file" />
        </button>
        <button className="zv-icon" title="New Folder…" aria-label="New Folder…" onClick={() => startCreate("folder")}>
          <span className="codicon codicon-new-folder" />
        </button>
        <button className="zv-icon" title="Refresh Explorer" aria-label="Refresh Explorer" onClick={refreshAll}>
          <span className="codicon codicon-refresh" />
        </button>
        <button className="zv-icon" title="Collapse Folders" aria-label="Collapse Folders" onClick={() => collapseAll(roots)}>
          <span className="codicon codicon-collapse-all" />
        </button>
      </div>
      <div
        className="zv-tree"
        role="tree"
        tabIndex={0}
        ref={treeRef}
        onKeyDown={onKeyDown}
        onContextMenu={(e) => e.preventDefault()}
      >
        {roots.map((root) => (
          <RootNode
            key={root}
            root={root}
            roots={roots}
            onMenu={(e, path, isDir) => {
              e.preventDefault();
              if (!useTree.getState().selection.includes(path)) select([path], path);
              setMenu({ x: e.clientX, y: e.clientY, items: menuFor(path, isDir) });
            }}
          />
        ))}
      </div>
      <div className="zv-section">
        <button className="zv-section-head" aria-expanded={sessionsOpen} onClick={() => setSessionsOpen(!sessionsOpen)}>
          <span className={`codicon codicon-chevron-${sessionsOpen ? "down" : "right"}`} /> Sessions
        </button>
        {sessionsOpen && <SessionsList compact />}
      </div>
      {menu && <ContextMenu menu={menu} onClose={() => setMenu(null)} />}
    </div>
  );
}

type MenuOpener = (e: MouseEvent, path: string, isDir: boolean) => void;

function RootNode({ root, roots, onMenu }: { root: string; roots: string[]; onMenu: MenuOpener }) {
  const expanded = useTree((s) => !!s.expanded[root]);
  const selected = useTree((s) => s.selection.includes(root));
  const drop = useDropTarget(root);
  return (
    <div role="group">
      <div
        className={`zv-row zv-root${selected ? " selected" : ""}${drop.active ? " drop" : ""}`}
        role="treeitem"
        aria-expanded={expanded}
        aria-selected={selected}
        data-path={root}
        onClick={() => {
          select([root], root);
          toggleFolder(root);
        }}
        onContextMenu={(e) => onMenu(e, root, true)}
        {...drop.handlers}
      >
        <span className={`codicon codicon-chevron-${expanded ? "down" : "right"}`} />
        <span className="zv-name">{basename(root)}</span>
      </div>
      {expanded && <FolderChildren folder={root} depth={1} roots={roots} onMenu={onMenu} />}
    </div>
  );
}

function FolderChildren({ folder, depth, roots, onMenu }: { folder: string; depth: number; roots: string[]; onMenu: MenuOpener }) {
  const entries = useTree((s) => s.children[folder]);
  const error = useTree((s) => s.errors[folder]);
  const editing = useTree((s) => s.editing);
  const creating = editing && editing.mode !== "rename" && editing.path === folder ? editing : null;
  if (error && !entries) return <div className="zv-row zv-error" style={{ paddingLeft: depth * 12 + 8 }}>{error}</div>;
  if (!entries) return <div className="zv-row zv-muted" style={{ paddingLeft: depth * 12 + 8 }}>Loading…</div>;
  return (
    <>
      {creating && <NameInput editing={creating} depth={depth} />}
      {entries.map((entry, index) =>
        entry.lossyName ? (
          <UnreachableEntryRow key={`unreachable:${index}:${entry.path}`} entry={entry} depth={depth} />
        ) : (
          <EntryNode key={entry.path} entry={entry} depth={depth} roots={roots} onMenu={onMenu} />
        ),
      )}
    </>
  );
}

// An entry whose name on disk is not valid UTF-8: its shown name could equal another entry's, so it
// offers nothing to act on.
function UnreachableEntryRow({ entry, depth }: { entry: DirEntry; depth: number }) {
  const isDir = entry.kind === "dir";
  return (
    <div
      className="zv-row zv-unreachable"
      role="treeitem"
      aria-disabled
      data-kind={entry.kind}
      data-unreachable="true"
      style={{ paddingLeft: depth * 12 + 4 }}
      title="This name is not valid UTF-8 and cannot be opened here."
    >
      <span className="codicon zv-no-chevron" />
      <span className={`codicon codicon-${isDir ? "folder" : "file"} zv-entry-icon`} />
      <span className="zv-name zv-muted">{entry.name}</span>
    </div>
  );
}

function EntryNode({ entry, depth, roots, onMenu }: { entry: DirEntry; depth: number; roots: string[]; onMenu: MenuOpener }) {
  const isDir = entry.kind === "dir";
  const expanded = useTree((s) => !!s.expanded[entry.path]);
  const selected = useTree((s) => s.selection.includes(entry.path));
  const cut = useTree((s) => s.clipboard?.mode === "cut" && s.clipboard.paths.includes(entry.path));
  const renaming = useTree((s) => s.editing?.mode === "rename" && s.editing.path === entry.path);
  const dirty = useDocuments((s) => !!s.docs[entry.path]?.dirty);
  const drop = useDropTarget(isDir ? entry.path : dirname(entry.path));

  const onClick = (e: MouseEvent) => {
    const state = useTree.getState();
    if (e.ctrlKey || e.metaKey) {
      const next = state.selection.includes(entry.path)
        ? state.selection.filter((p) => p !== entry.path)
        : [...state.selection, entry.path];
      select(next, entry.path);
      return;
    }
    if (e.shiftKey && state.anchor) {
      const order = visibleOrder(roots);
      const a = order.indexOf(state.anchor);
      const b = order.indexOf(entry.path);
      if (a >= 0 && b >= 0) {
        select(order.slice(Math.min(a, b), Math.max(a, b) + 1), state.anchor);
        return;
      }
    }
    select([entry.path], entry.path);
    if (isDir) toggleFolder(entry.path);
    else openFile(entry.path, { preview: true });
  };

  const onDragStart = (e: DragEvent) => {
    const { selection } = useTree.getState();
    const paths = selection.includes(entry.path) ? selection.filter((p) => !roots.includes(p)) : [entry.path];
    e.dataTransfer.setData(DRAG_TYPE, JSON.stringify(paths));
    e.dataTransfer.setData("text/plain", paths.join("\n"));
    e.dataTransfer.effectAllowed = "copyMove";
  };

  if (renaming) return <NameInput editing={{ mode: "rename", path: entry.path }} depth={depth} isDir={isDir} />;

  return (
    <>
      <div
        className={`zv-row${selected ? " selected" : ""}${cut ? " cut" : ""}${drop.active && isDir ? " drop" : ""}`}
        role="treeitem"
        aria-expanded={isDir ? expanded : undefined}
        aria-selected={selected}
        data-path={entry.path}
        data-kind={entry.kind}
        style={{ paddingLeft: depth * 12 + 4 }}
        draggable
        onDragStart={onDragStart}
        onClick={onClick}
        onDoubleClick={() => !isDir && openFile(entry.path)}
        onContextMenu={(e) => onMenu(e, entry.path, isDir)}
        {...drop.handlers}
      >
        <span className={`codicon ${isDir ? `codicon-chevron-${expanded ? "down" : "right"}` : "zv-no-chevron"}`} />
        <span className={`codicon codicon-${isDir ? "folder" : "file"} zv-entry-icon`} />
        <span className="zv-name">{entry.name}</span>
        {entry.isSymlink && <span className="zv-muted"> ↪</span>}
        {dirty && <span className="zv-dirty" title="Unsaved changes">●</span>}
      </div>
      {isDir && expanded && <FolderChildren folder={entry.path} depth={depth + 1} roots={roots} onMenu={onMenu} />}
    </>
  );
}

function useDropTarget(folder: string) {
  const active = useTree((s) => s.dropTarget === folder);
  return {
    active,
    handlers: {
      onDragOver: (e: DragEvent) => {
        if (!e.dataTransfer.types.includes(DRAG_TYPE)) return;
        e.preventDefault();
        e.stopPropagation();
        e.dataTransfer.dropEffect = e.ctrlKey ? "copy" : "move";
        if (useTree.getState().dropTarget !== folder) useTree.setState({ dropTarget: folder });
      },
      onDragLeave: () => {
        if (useTree.getState().dropTarget === folder) useTree.setState({ dropTarget: null });
      },
      onDrop: (e: DragEvent) => {
        useTree.setState({ dropTarget: null });
        const raw = e.dataTransfer.getData(DRAG_TYPE);
        if (!raw) return;
        e.preventDefault();
        e.stopPropagation();
        const paths = JSON.parse(raw) as string[];
        if (e.ctrlKey) {
          useTree.setState({ clipboard: { mode: "copy", paths } });
          void pasteInto(folder);
        } else {
          void moveEntries(paths, folder);
        }
      },
    },
  };
}

function NameInput({ editing, depth, isDir }: { editing: Editing; depth: number; isDir?: boolean }) {
  const renaming = editing.mode === "rename";
  const folder = renaming ? dirname(editing.path) : editing.path;
  const current = renaming ? basename(editing.path) : undefined;
  const [value, setValue] = useState(current ?? "");
  const [message, setMessage] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const roots = useWorkspace((s) => s.roots);

  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.focus();
    if (current) {
      const dot = current.lastIndexOf(".");
      el.setSelectionRange(0, dot > 0 && !isDir ? dot : current.length);
    }
  }, [current, isDir]);

  const check = (name: string) => validateNewName(name, siblingNames(folder), current);

  const finish = (commit: boolean) => {
    if (done.current) return;
    const problem = commit ? check(value) : null;
    if (commit && problem) {
      setMessage(problem);
      return;
    }
    done.current = true;
    useTree.setState({ editing: null });
    if (!commit) return;
    if (renaming) void renameEntry(editing.path, value);
    else void createEntry(folder, value, editing.mode === "folder" ? "folder" : "file");
  };

  return (
    <div className="zv-row zv-editing" style={{ paddingLeft: depth * 12 + 4 }} data-editing={editing.mode}>
      <span className={`codicon codicon-${(renaming ? isDir : editing.mode === "folder") ? "folder" : "file"} zv-entry-icon`} />
      <div className="zv-name-input">
        <input
          ref={input}
          value={value}
          aria-label={renaming ? "New name" : editing.mode === "folder" ? "Folder name" : "File name"}
          aria-invalid={!!message}
          spellCheck={false}
          onChange={(e) => {
            setValue(e.target.value);
            setMessage(e.target.value === "" && !renaming ? null : check(e.target.value));
          }}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter") finish(true);
            else if (e.key === "Escape") finish(false);
          }}
          onBlur={() => {
            // Leaving the field keeps a valid name and drops an invalid or empty one.
            if (value && !check(value)) finish(true);
            else finish(false);
          }}
        />
        {message && (
          <div className="zv-input-message" role="alert" data-root={rootFor(roots, folder) ?? ""}>
            {message}
          </div>
        )}
      </div>
    </div>
  );
}
