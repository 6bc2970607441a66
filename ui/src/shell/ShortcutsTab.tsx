// The Keyboard Shortcuts tab: every command that is shown or has a chord, by category and title, with
// search; a command's chord is changed by pressing the new one in its recording field.

import { useMemo, useState } from "react";
import { chordFromEvent, displayChord } from "../commands/chords";
import { allCommands, chordOf, commandLabel, useCommandRegistry, type Command } from "../commands/registry";
import { setKeybinding, useSettingsStore } from "../settings/effective";
import { KEY_RECORDER_ATTRIBUTE } from "./key_router";

function listed(): Command[] {
  return allCommands()
    .filter((c) => !c.hidden || chordOf(c))
    .sort((a, b) => (a.category ?? "").localeCompare(b.category ?? "") || a.title.localeCompare(b.title) || a.id.localeCompare(b.id));
}

function matches(command: Command, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [commandLabel(command), command.id, displayChord(chordOf(command))].some((t) => t.toLowerCase().includes(q));
}

function Recorder({ command, done }: { command: Command; done: () => void }) {
  const record = (e: React.KeyboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const plain = !e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey;
    if (plain && e.key === "Escape") return done();
    const chord = chordFromEvent(e.nativeEvent);
    if (!chord) return;
    void setKeybinding(command.id, chord).then(done);
  };
  return (
    <input
      className="input shortcut-recorder"
      {...{ [KEY_RECORDER_ATTRIBUTE]: "" }}
      autoFocus
      readOnly
      placeholder="Press the new chord (Escape cancels)"
      aria-label={`New chord for ${commandLabel(command)}`}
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
  const commands = useMemo(listed, [version]);
  const shown = commands.filter((c) => matches(c, query));
  return (
    <>
      <input className="input settings-search" placeholder="Search keyboard shortcuts" value={query} onChange={(e) => setQuery(e.target.value)} autoFocus />
      <div className="settings-list shortcuts-list" role="table" aria-label="Keyboard Shortcuts">
        {shown.map((command) => {
          const chord = displayChord(chordOf(command));
          const own = Object.prototype.hasOwnProperty.call(overrides, command.id);
          return (
            <div key={command.id} className="shortcut-row" role="row" data-command={command.id}>
              <span className="shortcut-title" role="cell" title={command.id}>
                {commandLabel(command)}
              </span>
              <span className="shortcut-chord" role="cell">
                {recording === command.id ? <Recorder command={command} done={() => setRecording(null)} /> : chord ? <kbd>{chord}</kbd> : <span className="muted">—</span>}
              </span>
              <span className="shortcut-actions" role="cell">
                <button className="btn" onClick={() => setRecording(command.id)}>
                  Change
                </button>
                {chord && (
                  <button className="btn" onClick={() => void setKeybinding(command.id, "")}>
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
          );
        })}
      </div>
    </>
  );
}
