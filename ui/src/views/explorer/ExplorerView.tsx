// The file tree of the workspace roots with its actions, and the foldable list of sessions.
import { useCallback, useEffect, useState, type KeyboardEvent } from "react";
import { useRegistry, viewSectionsIn, type SideViewProps } from "../../layout/registry";
import { useWorkspace } from "../../workspace/store";
import { useUi } from "../../ui/store";
import { ContextMenu, type MenuItem, type MenuState } from "../common/ContextMenu";
import { dirname, relativePath } from "../common/paths";
import { openFile } from "../editor/open_file";
import { findInFolder } from "../search/store";
import { SessionsList } from "../sessions/SessionsList";
import { newTerminal } from "../../shell/panes";
import { sendPathsToAgent } from "../../agents/send_to_agent";
import { pickAndOpenFolder } from "../../workspace/actions";
import {
  copyEntries,
  copyPath,
  copyRelativePath,
  createEntry,
  cutEntries,
  deleteEntries,
  pasteInto,
  revealEntry,
} from "./actions";
import { collapseAll, entryOf, followFsChanges, listFolder, refreshAll, select, setExpanded, toggleFolder, useTree } from "./tree";
import { TreeList } from "./TreeList";

export function ExplorerView(props: Partial<SideViewProps> | object) {
  const visible = (props as Partial<SideViewProps>).visible ?? true;
  const roots = useWorkspace((s) => s.roots);
  // Other views' sections register after the start.
  useRegistry((s) => s.version);
  // Kept in the window's state, which the saved layout holds, so the fold comes back after a restart.
  const sessionsOpen = useUi((s) => s.explorerSessionsOpen);
  const setSessionsOpen = (open: boolean) => useUi.setState({ explorerSessionsOpen: open });
  const [menu, setMenu] = useState<MenuState | null>(null);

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
    items.push({ label: "Send to Agent", action: () => void sendPathsToAgent(targets, roots) });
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
      <TreeList
        roots={roots}
        onKeyDown={onKeyDown}
        onMenu={(e, path, isDir) => {
          e.preventDefault();
          if (!useTree.getState().selection.includes(path)) select([path], path);
          setMenu({ x: e.clientX, y: e.clientY, items: menuFor(path, isDir) });
        }}
      />
      <div className="zv-section">
        <button className="zv-section-head" aria-expanded={sessionsOpen} onClick={() => setSessionsOpen(!sessionsOpen)}>
          <span className={`codicon codicon-chevron-${sessionsOpen ? "down" : "right"}`} /> Sessions
        </button>
        {sessionsOpen && <SessionsList compact />}
      </div>
      {viewSectionsIn("explorer").map((section) => (
        <section.component key={section.id} visible={visible} />
      ))}
      {menu && <ContextMenu menu={menu} onClose={() => setMenu(null)} />}
    </div>
  );
}
