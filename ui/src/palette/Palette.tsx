// The command palette: files by name, ">" for commands, ":" for a line, or a caller's list to pick from.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { displayChord } from "../commands/chords";
import { allCommands, chordOf, commandLabel, offeredInPalette, recentlyUsed, runCommand, useCommandRegistry } from "../commands/registry";
import { errorMessage } from "../bridge";
import { editorActions, goToLine, lineCount, runEditorAction } from "../views/editor/active_editor";
import { FileIcon } from "../views/common/FileIcon";
import { openFile } from "../views/editor/open_file";
import { useWorkspace } from "../workspace/store";
import { fileIndex, noteFileOpened, recentlyOpenedFiles, TRUNCATED_WARNING, type FileIndex } from "./files";
import { matchTier, queryKey, Tier } from "./match";
import { commandRows, fileRows, lineRows, type CommandEntry, type Row } from "./rows";
import { choosePicked, closePalette, paletteMode, setPaletteText, usePalette } from "./state";
import "./palette.css";

function commandEntries(): CommandEntry[] {
  const entries: CommandEntry[] = allCommands()
    .filter(offeredInPalette)
    .map((c) => ({
      id: c.id,
      label: commandLabel(c),
      title: c.title,
      chord: displayChord(chordOf(c)),
      run: () => {
        closePalette();
        runCommand(c.id);
      },
    }));
  for (const action of editorActions()) {
    entries.push({
      id: `editor:${action.id}`,
      label: `Editor: ${action.label}`,
      title: action.label,
      run: () => {
        closePalette(false);
        runEditorAction(action.id);
      },
    });
  }
  return entries;
}

function openChosenFile(path: string): void {
  closePalette(false);
  noteFileOpened(path);
  openFile(path);
}

function goToChosenLine(line: number): void {
  closePalette(false);
  goToLine(line);
}

// The file index of the open folder, loaded when the palette opens in file mode.
function useFileIndex(active: boolean): { index: FileIndex | null; error: string | null } {
  const roots = useWorkspace((s) => s.roots);
  const [state, setState] = useState<{ index: FileIndex | null; error: string | null }>({ index: null, error: null });
  useEffect(() => {
    if (!active || !roots.length) return;
    let alive = true;
    const { ready, next } = fileIndex(roots);
    setState({ index: ready, error: null });
    next?.then(
      (index) => alive && setState({ index, error: null }),
      (error: unknown) => alive && setState((s) => ({ index: s.index, error: errorMessage(error) })),
    );
    return () => {
      alive = false;
    };
  }, [active, roots]);
  return state;
}

// About what the list shows at its full height, with a margin.
const ROWS_DRAWN_FIRST = 24;

function Highlighted({ text, positions }: { text: string; positions?: number[] }) {
  if (!positions?.length) return <>{text}</>;
  const marks = new Set(positions);
  const parts: JSX.Element[] = [];
  let run = "";
  let marked = false;
  const flush = (i: number) => {
    if (!run) return;
    parts.push(marked ? <mark key={i}>{run}</mark> : <span key={i}>{run}</span>);
    run = "";
  };
  [...text].forEach((ch, i) => {
    const m = marks.has(i);
    if (m !== marked) {
      flush(i);
      marked = m;
    }
    run += ch;
  });
  flush(text.length);
  return <>{parts}</>;
}

export function Palette() {
  const { open, text, seq, picker } = usePalette();
  const version = useCommandRegistry((s) => s.version);
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  const mode = paletteMode(text, !!picker);
  const files = useFileIndex(open && mode === "files");
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // The selection belongs to one list of rows; a new list starts at its first choice (worked out while
  // rendering, so a keystroke renders the list once).
  const [selection, setSelection] = useState<{ rows: Row[] | null; index: number }>({ rows: null, index: 0 });

  useLayoutEffect(() => {
    if (!open) return;
    input.current?.focus();
    // Past a mode prefix, so typing adds to the filter.
    const end = input.current?.value.length ?? 0;
    input.current?.setSelectionRange(end, end);
  }, [open, seq]);

  const rows: Row[] = useMemo(() => {
    if (!open) return [];
    if (mode === "pick" && picker) {
      const q = queryKey(text);
      return picker.items
        .filter((item) => !q || matchTier(item.label.toLowerCase(), 0, q) !== Tier.None)
        .map((item, i) => ({ key: `${i}`, label: item.label, description: item.description ?? item.detail, run: () => choosePicked(item.value) }));
    }
    if (mode === "commands") return commandRows(commandEntries(), text.slice(1), recentlyUsed());
    if (mode === "line") return lineRows(text.slice(1), lineCount(), goToChosenLine);
    if (!hasFolder) return [{ key: "no-folder", label: "Open a folder to go to its files, or type > for commands.", note: true }];
    if (!files.index) return [{ key: "loading", label: files.error ? `Could not list files: ${files.error}` : "Loading files…", note: true }];
    const found = fileRows(files.index, text, recentlyOpenedFiles(), openChosenFile);
    return files.index.truncated ? [{ key: "truncated", label: TRUNCATED_WARNING, note: true }, ...found] : found;
    // The registry's version stands for the commands and chords listed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, mode, text, picker, files, hasFolder, version]);

  // For the record: from asking for the listing to the first rows drawn from it.
  const recordedIndex = useRef<FileIndex | null>(null);
  useLayoutEffect(() => {
    const index = mode === "files" ? files.index : null;
    if (!index || recordedIndex.current === index || !list.current) return;
    recordedIndex.current = index;
    list.current.dataset.listMs = (performance.now() - index.startedAt).toFixed(1);
    list.current.dataset.indexMs = index.listMs.toFixed(1);
  });

  const firstChoice = rows.findIndex((r) => !r.note);
  const selected = selection.rows === rows ? selection.index : Math.max(0, firstChoice);
  const setSelected = (index: number) => setSelection({ rows, index });
  // Only the files that fit the list (and a few more) are drawn for a new list; scrolling towards its
  // end or moving the selection there draws the rest.
  const [drawnMore, setDrawnMore] = useState<{ rows: Row[] | null; count: number }>({ rows: null, count: 0 });
  const drawn =
    mode !== "files" ? rows.length : Math.min(rows.length, Math.max(ROWS_DRAWN_FIRST, drawnMore.rows === rows ? drawnMore.count : 0, selected + 8));
  const onScroll = (e: React.UIEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    if (drawn < rows.length && el.scrollTop + el.clientHeight > el.scrollHeight - 60) setDrawnMore({ rows, count: drawn + ROWS_DRAWN_FIRST });
  };
  useEffect(() => {
    list.current?.querySelector(".palette-row.selected")?.scrollIntoView({ block: "nearest" });
  }, [selected]);

  if (!open) return null;
  const move = (step: number) => {
    if (firstChoice < 0) return;
    let at = selected;
    for (let n = 0; n < rows.length; n++) {
      at = (at + step + rows.length) % rows.length;
      if (!rows[at].note) break;
    }
    setSelected(at);
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") move(1);
    else if (e.key === "ArrowUp") move(-1);
    else if (e.key === "PageDown") move(10);
    else if (e.key === "PageUp") move(-10);
    else if (e.key === "Enter") rows[selected]?.run?.();
    else if (e.key === "Escape") closePalette();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const placeholder =
    mode === "pick" ? picker?.title ?? "" : mode === "commands" ? "Type the name of a command" : "Search files by name, > for commands, : to go to a line";
  const choices = rows.filter((r) => !r.note).length;
  return (
    <div className="palette-backdrop" data-zolt-over-page="" onMouseDown={(e) => e.target === e.currentTarget && closePalette()}>
      <div className="palette" role="dialog" aria-label="Command Palette" data-mode={mode}>
        <input
          ref={input}
          className="input palette-input"
          aria-label={placeholder}
          placeholder={placeholder}
          value={text}
          spellCheck={false}
          onChange={(e) => setPaletteText(e.target.value)}
          onKeyDown={onKey}
        />
        <div
          ref={list}
          className="palette-list"
          role="listbox"
          data-query={text}
          data-count={choices}
          onScroll={onScroll}
        >
          {rows.slice(0, drawn).map((row, i) => (
            <div
              key={row.key}
              role={row.note ? "note" : "option"}
              aria-selected={i === selected}
              className={`palette-row${row.note ? " note" : ""}${i === selected ? " selected" : ""}`}
              onMouseDown={(e) => e.preventDefault()}
              onMouseMove={() => !row.note && i !== selected && setSelected(i)}
              onClick={() => row.run?.()}
            >
              {row.file && <FileIcon path={row.file} className="palette-file-icon" />}
              <span className="palette-label">
                <Highlighted text={row.label} positions={row.positions} />
              </span>
              {row.description && <span className="palette-description">{row.description}</span>}
              {row.chord && <kbd className="palette-chord">{row.chord}</kbd>}
            </div>
          ))}
          {choices === 0 && !rows.some((r) => r.note) && <div className="palette-row note">No matching results</div>}
        </div>
      </div>
    </div>
  );
}
