// The Keyboard Shortcuts tab: every command that is shown or has a chord, by category and title, with
// search; a command's chord is changed by pressing the new one in its recording field, removed, or
// reset to its default. Commands sharing a chord are marked with the others they share it with.

import { useMemo, useState } from "react";
import { chordFromEvent } from "../commands/chords";
import { allCommands, chordOf, useCommandRegistry, type Command } from "../commands/registry";
import { setKeybinding, useSettingsStore } from "../settings/effective";
import { KEY_RECORDER_ATTRIBUTE } from "./key_router";
import { recordedBinding, rowMatches, shortcutRows } from "./shortcuts_model";

function Recorder({ command, label, done }: { command: Command; label: string; done: () => void }) {
  const record = (e: React.KeyboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const plain = !e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey;
    if (plain && e.key === "Escape") return done();
    const chord = chordFromEvent(e.nativeEvent);
    if (!chord) return;
    void setKeybinding(command.id, recordedBinding(command, chord)).then(done);
  };
  return (
    <input
      className="input shortcut-recorder"
      {...{ [KEY_RECORDER_ATTRIBUTE]: "" }}
      autoFocus
      readOnly
      placeholder="Press the new chord (Escape cancels)"
      aria-label={`New chord for ${label}`}
      onKeyDown={record}
      onBlur={done}
    />
  );
}

export function ShortcutsTab() {
  const version = useCommandRegistry((s) => s.version);
  const overrides = useSettingsStore((s) => s.keybindings);
  const [query, setQuery] = useState("");
  const [recording, setRecording] = useState<string | null>(null);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const rows = useMemo(() => shortcutRows(allCommands(), chordOf, overrides), [version, overrides]);
  const shown = rows.filter((row) => rowMatches(row, query));
  return (
    <>
      <input className="input settings-search" placeholder="Search keyboard shortcuts" value={query} onChange={(e) => setQuery(e.target.value)} autoFocus />
      <div className="settings-list shortcuts-list" role="table" aria-label="Keyboard Shortcuts">
        {shown.length === 0 && <p className="muted">No matching shortcuts</p>}
        {shown.map(({ command, label, shown: chord, own, conflicts }) => (
          <div key={command.id} className={`shortcut-row${conflicts.length ? " conflict" : ""}`} role="row" data-command={command.id}>
            <span className="shortcut-title" role="cell" title={command.id}>
              {label}
              {conflicts.length > 0 && (
                <span className="shortcut-conflict" data-conflicts={conflicts.length}>
                  {`Also bound to: ${conflicts.join(", ")}`}
                </span>
              )}
            </span>
            <span className="shortcut-chord" role="cell">
              {recording === command.id ? <Recorder command={command} label={label} done={() => setRecording(null)} /> : chord ? <kbd>{chord}</kbd> : <span className="muted">—</span>}
            </span>
            <span className="shortcut-actions" role="cell">
              <button className="btn" onClick={() => setRecording(command.id)}>
                Change
              </button>
              {chord && (
                <button className="btn" onClick={() => void setKeybinding(command.id, command.keybinding ? "" : undefined)}>
                  Remove
                </button>
              )}
              {own && (
                <button className="btn" onClick={() => void setKeybinding(command.id)}>
                  Reset
                </button>
              )}
            </span>
          </div>
        ))}
      </div>
    </>
  );
}
