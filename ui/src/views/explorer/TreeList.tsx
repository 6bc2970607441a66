// The file tree as one scrolling list that draws only the rows in view (plus a margin), so a folder of
// a hundred thousand entries costs what a screenful does. The rows only draw; clicks, keys, the
// context menu and dragging are handled here for all of them.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import { useDocuments } from "../editor/documents";
import { openFile, prepareOpen } from "../editor/open_file";
import { dirname } from "../common/paths";
import { moveEntries, pasteInto } from "./actions";
import { dropFolderOf, flattenTree, isFolderRow, rangeBetween, selectable, stepSelectable, type FlatRow, type FlatRows } from "./flat_rows";
import { ROW_HEIGHT, rowWindow, scrollToShow, type RowWindow } from "./viewport";
import { TreeRow } from "./TreeRow";
import { select, selectionSet, setExpanded, toggleFolder, useTree } from "./tree";

const DRAG_TYPE = "application/x-zolt-paths";
// Until the list has been measured it draws as if it were this tall.
const FIRST_VIEW_HEIGHT = 1000;

export type MenuOpener = (e: MouseEvent, path: string, isDir: boolean) => void;

interface TreeListProps {
  roots: string[];
  onMenu: MenuOpener;
  // Keys the list does not use for moving the selection.
  onKeyDown: (e: KeyboardEvent) => void;
}

// Entries whose names are not valid UTF-8 may show the same path as another: their place keeps them apart.
function rowKey(row: FlatRow, at: number): string {
  if (row.kind === "entry" && row.entry.lossyName) return `unreachable:${at}:${row.path}`;
  return `${row.kind}:${row.path}`;
}

// A file chosen with a click opens once the selection has been drawn, so the row answers at once
// however long the editor takes; a double click opens it for good.
let pendingOpen: { path: string; cancel: () => void } | null = null;
function openAfterPaint(path: string): void {
  cancelPendingOpen();
  // The file's read and its language server need no frame: they start with the click.
  prepareOpen(path);
  let timer = 0;
  const frame = requestAnimationFrame(() => {
    timer = window.setTimeout(() => {
      pendingOpen = null;
      openFile(path, { preview: true });
    }, 0);
  });
  pendingOpen = {
    path,
    cancel: () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    },
  };
}
// Cancels the open a click left waiting for its frame; answers the file it would have opened.
function cancelPendingOpen(): string | null {
  const pending = pendingOpen;
  pendingOpen = null;
  pending?.cancel();
  return pending?.path ?? null;
}

export function TreeList({ roots, onMenu, onKeyDown }: TreeListProps) {
  const children = useTree((s) => s.children);
  const expanded = useTree((s) => s.expanded);
  const errors = useTree((s) => s.errors);
  const editing = useTree((s) => s.editing);
  const selection = useTree((s) => s.selection);
  const lead = useTree((s) => s.lead);
  const clipboard = useTree((s) => s.clipboard);
  const dropTarget = useTree((s) => s.dropTarget);
  const docs = useDocuments((s) => s.docs);

  const creating = editing && editing.mode !== "rename" ? editing : null;
  const rows = useMemo(
    () => flattenTree({ roots, children, expanded, errors, creating: creating && { path: creating.path, mode: creating.mode as "file" | "folder" } }),
    [roots, children, expanded, errors, creating],
  );

  const scroller = useRef<HTMLDivElement>(null);
  const drawn = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: FIRST_VIEW_HEIGHT });
  const win = rowWindow(view.top, view.height, rows.length);
  // Event handlers read these rather than closing over a render's values.
  const current = useRef<{ rows: FlatRows; win: RowWindow }>({ rows, win });
  current.current = { rows, win };

  // Takes the scroll position and size, rendering again only when the drawn slice must change.
  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const next = { top: el.scrollTop, height: el.clientHeight || FIRST_VIEW_HEIGHT };
    setView((v) => {
      if (v.height === next.height) {
        const count = current.current.rows.length;
        const a = rowWindow(v.top, v.height, count);
        const b = rowWindow(next.top, next.height, count);
        if (a.start === b.start && a.end === b.end) return v;
      }
      return next;
    });
  }, []);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  const reveal = useCallback(
    (index: number) => {
      const el = scroller.current;
      if (!el || index < 0) return;
      const top = scrollToShow(index, el.scrollTop, el.clientHeight || FIRST_VIEW_HEIGHT);
      if (top !== el.scrollTop) {
        el.scrollTop = top;
        measure();
      }
    },
    [measure],
  );

  // The row the selection moved to is brought into view (keyboard moves, new and renamed entries).
  useEffect(() => {
    reveal(current.current.rows.indexOf(lead));
  }, [lead, reveal]);
  useEffect(() => {
    if (!editing) return;
    // A new entry's name field is the first row under its folder.
    const at = current.current.rows.indexOf(editing.path);
    reveal(at < 0 ? at : editing.mode === "rename" ? at : at + 1);
  }, [editing, reveal]);

  // The row a pointer event happened on, found by its place among the drawn rows.
  const rowOf = (target: EventTarget | null): FlatRow | null => {
    const box = drawn.current;
    let el = target instanceof Element ? target : null;
    while (el && el.parentElement !== box) el = el.parentElement;
    if (!el || !box) return null;
    const at = Array.prototype.indexOf.call(box.children, el) as number;
    const { rows, win } = current.current;
    return at >= 0 ? (rows.at(win.start + at) ?? null) : null;
  };
  const inInput = (target: EventTarget | null) => target instanceof Element && !!target.closest("input");

  const onClick = (e: MouseEvent) => {
    if (inInput(e.target)) return;
    const row = rowOf(e.target);
    if (!row || !selectable(row)) return;
    if (row.kind === "root") {
      select([row.path], row.path);
      toggleFolder(row.path);
      return;
    }
    const state = useTree.getState();
    if (e.ctrlKey || e.metaKey) {
      const next = state.selection.includes(row.path) ? state.selection.filter((p) => p !== row.path) : [...state.selection, row.path];
      select(next, row.path);
      return;
    }
    if (e.shiftKey && state.anchor) {
      const range = rangeBetween(current.current.rows, state.anchor, row.path);
      if (range.length) {
        select(range, state.anchor, row.path);
        return;
      }
    }
    select([row.path], row.path);
    if (row.entry.kind === "dir") toggleFolder(row.path);
    else openAfterPaint(row.path);
  };

  const onDoubleClick = (e: MouseEvent) => {
    if (inInput(e.target)) return;
    const row = rowOf(e.target);
    if (row?.kind !== "entry" || row.entry.kind === "dir") return;
    // Both clicks can come within one frame, before the first click's preview opened: it opens now,
    // so the file takes the preview tab as after a slower double click, and is then kept.
    if (cancelPendingOpen() === row.path) openFile(row.path, { preview: true });
    openFile(row.path);
  };

  const onContextMenu = (e: MouseEvent) => {
    if (inInput(e.target)) return;
    const row = rowOf(e.target);
    if (row && selectable(row)) onMenu(e, row.path, isFolderRow(row));
    else e.preventDefault();
  };

  const onDragStart = (e: DragEvent) => {
    const row = rowOf(e.target);
    if (row?.kind !== "entry") return;
    const { selection } = useTree.getState();
    const paths = selection.includes(row.path) ? selection.filter((p) => !roots.includes(p)) : [row.path];
    e.dataTransfer.setData(DRAG_TYPE, JSON.stringify(paths));
    e.dataTransfer.setData("text/plain", paths.join("\n"));
    e.dataTransfer.effectAllowed = "copyMove";
  };

  const onDragOver = (e: DragEvent) => {
    if (!e.dataTransfer.types.includes(DRAG_TYPE)) return;
    const row = rowOf(e.target);
    if (!row) return;
    const folder = dropFolderOf(row, dirname);
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = e.ctrlKey ? "copy" : "move";
    if (useTree.getState().dropTarget !== folder) useTree.setState({ dropTarget: folder });
  };

  const onDragLeave = (e: DragEvent) => {
    const row = rowOf(e.target);
    if (row && useTree.getState().dropTarget === dropFolderOf(row, dirname)) useTree.setState({ dropTarget: null });
  };

  const onDrop = (e: DragEvent) => {
    useTree.setState({ dropTarget: null });
    const row = rowOf(e.target);
    const raw = e.dataTransfer.getData(DRAG_TYPE);
    if (!row || !raw) return;
    e.preventDefault();
    e.stopPropagation();
    const folder = dropFolderOf(row, dirname);
    const paths = JSON.parse(raw) as string[];
    if (e.ctrlKey) {
      useTree.setState({ clipboard: { mode: "copy", paths } });
      void pasteInto(folder);
    } else {
      void moveEntries(paths, folder);
    }
  };

  const onKey = (e: KeyboardEvent) => {
    const state = useTree.getState();
    if (state.editing) return;
    const { rows } = current.current;
    const from = rows.indexOf(state.lead ?? state.selection[0]);
    const page = Math.max(1, Math.floor((scroller.current?.clientHeight ?? FIRST_VIEW_HEIGHT) / ROW_HEIGHT) - 1);
    let to = -1;
    switch (e.key) {
      case "ArrowDown":
        to = stepSelectable(rows, from, 1);
        break;
      case "ArrowUp":
        to = stepSelectable(rows, from, -1);
        break;
      case "PageDown":
        to = stepSelectable(rows, from, page);
        break;
      case "PageUp":
        to = stepSelectable(rows, Math.max(0, from), -page);
        break;
      case "Home":
        to = stepSelectable(rows, 0, 0);
        break;
      case "End":
        to = stepSelectable(rows, rows.length - 1, 0);
        break;
      case "ArrowRight":
      case "ArrowLeft": {
        const row = rows.at(from);
        if (!row || e.shiftKey) return onKeyDown(e);
        const open = isFolderRow(row) && !!state.expanded[row.path];
        if (e.key === "ArrowRight") {
          if (isFolderRow(row) && !open) setExpanded(row.path, true);
          else if (open) to = stepSelectable(rows, from, 1);
        } else if (open) {
          setExpanded(row.path, false);
        } else if (row.kind === "entry") {
          to = rows.indexOf(dirname(row.path));
        }
        if (to < 0) {
          e.preventDefault();
          return;
        }
        break;
      }
      default:
        onKeyDown(e);
        return;
    }
    e.preventDefault();
    if (to < 0) return;
    const path = rows.at(to)!.path;
    if (e.shiftKey && (e.key === "ArrowDown" || e.key === "ArrowUp" || e.key.startsWith("Page") || e.key === "Home" || e.key === "End")) {
      const anchor = state.anchor ?? state.lead ?? path;
      select(rangeBetween(rows, anchor, path), anchor, path);
    } else {
      select([path], path);
    }
    reveal(to);
  };

  const selected = selectionSet(selection);
  const cutPaths = clipboard?.mode === "cut" ? clipboard.paths : null;
  const cutSet = cutPaths ? selectionSet(cutPaths) : null;
  const renaming = editing?.mode === "rename" ? editing.path : null;

  const drawnRows: JSX.Element[] = [];
  for (let i = win.start; i < win.end; i++) {
    const row = rows.at(i)!;
    const isEntry = row.kind === "entry";
    drawnRows.push(
      <TreeRow
        key={rowKey(row, i)}
        row={row}
        selected={selectable(row) && selected.has(row.path)}
        expanded={isFolderRow(row) && !!expanded[row.path]}
        cut={isEntry && !!cutSet?.has(row.path)}
        renaming={isEntry && renaming === row.path}
        drop={isFolderRow(row) && dropTarget === row.path}
        dirty={isEntry && row.entry.kind === "file" && !!docs[row.path]?.dirty}
      />,
    );
  }

  return (
    <div
      className="zv-tree"
      role="tree"
      aria-multiselectable
      tabIndex={0}
      ref={scroller}
      onScroll={measure}
      onKeyDown={onKey}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onContextMenu={onContextMenu}
      onDragStart={onDragStart}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      <div className="zv-tree-space" style={{ height: rows.length * ROW_HEIGHT }}>
        <div className="zv-tree-rows" ref={drawn} style={{ transform: `translateY(${win.start * ROW_HEIGHT}px)` }}>
          {drawnRows}
        </div>
      </div>
    </div>
  );
}
