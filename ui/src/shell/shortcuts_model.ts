// The model of the Keyboard Shortcuts tab: which commands it lists, how search matches them, which
// other commands share a command's chord, and what a recorded chord does to the user's `keybindings`.

import { displayChord, normalizeChord } from "../commands/chords";
import { commandLabel, type Command } from "../commands/registry";

export interface ShortcutRow {
  command: Command;
  label: string;
  // The chord in force (normal form), or null.
  chord: string | null;
  shown: string;
  // Whether the user's `keybindings` decide this command's chord.
  own: boolean;
  // Labels of the other listed commands bound to the same chord.
  conflicts: string[];
}

// Every command that is shown in the palette or has a chord, by category, title and id, each with the
// commands it shares its chord with.
export function shortcutRows(commands: readonly Command[], chordOf: (c: Command) => string | null, overrides: Record<string, string>): ShortcutRow[] {
  const rows = commands
    .map((command) => {
      const chord = chordOf(command);
      return { command, label: commandLabel(command), chord, shown: displayChord(chord), own: Object.prototype.hasOwnProperty.call(overrides, command.id), conflicts: [] as string[] };
    })
    .filter((row) => !row.command.hidden || row.chord)
    .sort((a, b) => (a.command.category ?? "").localeCompare(b.command.category ?? "") || a.command.title.localeCompare(b.command.title) || a.command.id.localeCompare(b.command.id));
  const byChord = new Map<string, ShortcutRow[]>();
  for (const row of rows) {
    if (!row.chord) continue;
    const list = byChord.get(row.chord) ?? [];
    list.push(row);
    byChord.set(row.chord, list);
  }
  for (const list of byChord.values()) {
    if (list.length < 2) continue;
    for (const row of list) row.conflicts = list.filter((other) => other !== row).map((other) => other.label);
  }
  return rows;
}

// Search by label, command id or chord; a query that is itself a chord ("ctrl+shift+p", "Shift+Ctrl+P")
// also finds the commands bound to exactly that chord.
export function rowMatches(row: ShortcutRow, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  const asChord = normalizeChord(q.replace(/\s+/g, ""));
  if (asChord && row.chord === asChord) return true;
  return [row.label, row.command.id, row.shown].some((text) => text.toLowerCase().includes(q));
}

// The labels of listed commands other than `commandId` that a chord would also run.
export function chordConflicts(rows: readonly ShortcutRow[], commandId: string, chord: string): string[] {
  const normal = normalizeChord(chord);
  if (!normal) return [];
  return rows.filter((row) => row.chord === normal && row.command.id !== commandId).map((row) => row.label);
}

// What a newly recorded chord stores: nothing of the user's own when it is the command's default (the
// entry goes, so a later change of the default reaches this user), else the chord.
export function recordedBinding(command: Command, chord: string): string | undefined {
  const normal = normalizeChord(chord);
  const fallback = command.keybinding ? normalizeChord(command.keybinding) : null;
  return normal && normal === fallback ? undefined : (normal ?? chord);
}
