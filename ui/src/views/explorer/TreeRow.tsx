// One drawn row of the file tree. Rows only draw: the list handles their events for all of them, and
// a row renders again only when what it shows changes.
import { memo, useEffect, useRef, useState } from "react";
import { useWorkspace } from "../../workspace/store";
import { FileIcon } from "../common/FileIcon";
import { basename, dirname, rootFor } from "../common/paths";
import { renameEntry, createEntry } from "./actions";
import type { FlatRow } from "./flat_rows";
import { validateNewName } from "./names";
import { siblingNames, useTree, type Editing } from "./tree";

export interface TreeRowProps {
  row: FlatRow;
  selected: boolean;
  expanded: boolean;
  cut: boolean;
  renaming: boolean;
  drop: boolean;
  dirty: boolean;
}

const SPECIAL_TITLES = {
  fifo: "A named pipe: it cannot be opened or saved as a file",
  socket: "A socket: it cannot be opened or saved as a file",
  device: "A device: it cannot be opened or saved as a file",
} as const;

const indent = (depth: number, extra: number) => ({ paddingLeft: depth * 12 + extra });

// Rows are made afresh for each drawing, so they are compared by what they show.
function sameRow(a: FlatRow, b: FlatRow): boolean {
  if (a === b) return true;
  if (a.kind !== b.kind || a.path !== b.path || a.depth !== b.depth) return false;
  if (a.kind === "entry") return a.entry === (b as typeof a).entry;
  if (a.kind === "create") return a.mode === (b as typeof a).mode;
  if (a.kind === "error") return a.message === (b as typeof a).message;
  return true;
}

function sameProps(a: TreeRowProps, b: TreeRowProps): boolean {
  return (
    sameRow(a.row, b.row) &&
    a.selected === b.selected &&
    a.expanded === b.expanded &&
    a.cut === b.cut &&
    a.renaming === b.renaming &&
    a.drop === b.drop &&
    a.dirty === b.dirty
  );
}

export const TreeRow = memo(function TreeRow({ row, selected, expanded, cut, renaming, drop, dirty }: TreeRowProps) {
  switch (row.kind) {
    case "root":
      return (
        <div
          className={`zv-row zv-root${selected ? " selected" : ""}${drop ? " drop" : ""}`}
          role="treeitem"
          aria-level={1}
          aria-expanded={expanded}
          aria-selected={selected}
          data-path={row.path}
        >
          <span className={`codicon codicon-chevron-${expanded ? "down" : "right"}`} />
          <span className="zv-name">{basename(row.path)}</span>
        </div>
      );
    case "loading":
      return <div className="zv-row zv-muted" style={indent(row.depth, 8)}>Loading…</div>;
    case "error":
      return <div className="zv-row zv-error" style={indent(row.depth, 8)}>{row.message}</div>;
    case "create":
      return <NameInput editing={{ mode: row.mode, path: row.path }} depth={row.depth} />;
    case "entry":
      break;
  }
  const { entry, depth } = row;
  const isDir = entry.kind === "dir";
  if (entry.lossyName) return <UnreachableRow isDir={isDir} name={entry.name} depth={depth} />;
  if (renaming) return <NameInput editing={{ mode: "rename", path: entry.path }} depth={depth} isDir={isDir} />;
  return (
    <div
      className={`zv-row${selected ? " selected" : ""}${cut ? " cut" : ""}${drop ? " drop" : ""}`}
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={isDir ? expanded : undefined}
      aria-selected={selected}
      data-path={entry.path}
      data-kind={entry.kind}
      data-special={entry.special}
      style={indent(depth, 4)}
      draggable
    >
      <span className={`codicon ${isDir ? `codicon-chevron-${expanded ? "down" : "right"}` : "zv-no-chevron"}`} />
      <FileIcon path={entry.path} folder={isDir} expanded={expanded} className="zv-entry-icon" />
      <span className="zv-name">{entry.name}</span>
      {entry.isSymlink && <span className="zv-muted"> ↪</span>}
      {entry.special && (
        <span className="zv-muted zv-special" title={SPECIAL_TITLES[entry.special]}>
          {" "}
          ({entry.special === "fifo" ? "pipe" : entry.special})
        </span>
      )}
      {dirty && <span className="zv-dirty" title="Unsaved changes">●</span>}
    </div>
  );
}, sameProps);

// An entry whose name on disk is not valid UTF-8: its shown name could equal another entry's, so it
// offers nothing to act on (no path, so the list's handlers pass it by).
function UnreachableRow({ isDir, name, depth }: { isDir: boolean; name: string; depth: number }) {
  return (
    <div
      className="zv-row zv-unreachable"
      role="treeitem"
      aria-disabled
      data-kind={isDir ? "dir" : "file"}
      data-unreachable="true"
      style={indent(depth, 4)}
      title="This name is not valid UTF-8 and cannot be opened here."
    >
      <span className="codicon zv-no-chevron" />
      <FileIcon path={name} folder={isDir} className="zv-entry-icon" />
      <span className="zv-name zv-muted">{name}</span>
    </div>
  );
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
    <div className="zv-row zv-editing" style={indent(depth, 4)} data-editing={editing.mode}>
      <FileIcon path={renaming ? editing.path : ""} folder={renaming ? !!isDir : editing.mode === "folder"} className="zv-entry-icon" />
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
