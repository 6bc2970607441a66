// The one command registry of the page: the palette, key chords, menus and spoken commands all read it.
// The shell and each view add their commands here (views in views/<name>/register.ts), so whoever
// offers a command never has to know where it is shown.

import { create } from "zustand";
import { errorMessage } from "../bridge";
import { notify } from "../ui/notify";
import { normalizeChord } from "./chords";

export interface Command {
  id: string;
  title: string;
  category?: string;
  // The default chord; the user's `keybindings` may replace or remove it.
  keybinding?: string;
  // Whether the command can run now; a chord whose command cannot run goes to the next one bound to it.
  when?: () => boolean;
  run: () => unknown;
  // Left out of the palette and the shortcuts list (unless it has a chord).
  hidden?: boolean;
  // Whether the palette offers it now (an extension's `menus.commandPalette` clause); chords and
  // menus still run it.
  inPalette?: () => boolean;
  // Among commands bound to one chord, the highest priority is asked first.
  priority?: number;
}

interface RegistryState {
  // Bumped on every change of the commands or the user's chords, for views that list them.
  version: number;
}

export const useCommandRegistry = create<RegistryState>(() => ({ version: 0 }));

const commands = new Map<string, Command>();
let overrides: Record<string, string> = {};
let byChord: Map<string, Command[]> | null = null;
const recent: string[] = [];
const MAX_RECENT = 50;

function changed(): void {
  byChord = null;
  useCommandRegistry.setState((s) => ({ version: s.version + 1 }));
}

// Adds commands (a later registration of the same id replaces the earlier); answers a remover.
export function registerCommands(list: Command[]): () => void {
  for (const command of list) commands.set(command.id, command);
  changed();
  return () => {
    for (const command of list) if (commands.get(command.id) === command) commands.delete(command.id);
    changed();
  };
}

export function registerCommand(command: Command): () => void {
  return registerCommands([command]);
}

export function getCommand(id: string): Command | undefined {
  return commands.get(id);
}

export function allCommands(): Command[] {
  return [...commands.values()];
}

// The user's chords by command id; an empty string removes a command's chord.
export function setKeybindingOverrides(next: Record<string, string>): void {
  overrides = { ...next };
  changed();
}

// The chord a command answers to now: the user's when given (nothing when it is empty or not a
// chord), else its default.
export function chordOf(command: Command): string | null {
  if (Object.prototype.hasOwnProperty.call(overrides, command.id)) return normalizeChord(overrides[command.id]);
  return command.keybinding ? normalizeChord(command.keybinding) : null;
}

export function chordOfId(id: string): string | null {
  const command = commands.get(id);
  return command ? chordOf(command) : null;
}

// The commands bound to a chord, highest priority first (equal priorities keep registration order).
export function commandsForChord(chord: string): Command[] {
  if (!byChord) {
    const next = new Map<string, Command[]>();
    for (const command of commands.values()) {
      const bound = chordOf(command);
      if (!bound) continue;
      const list = next.get(bound) ?? [];
      list.push(command);
      next.set(bound, list);
    }
    for (const list of next.values()) list.sort((a, b) => (b.priority ?? 0) - (a.priority ?? 0));
    byChord = next;
  }
  return byChord.get(chord) ?? [];
}

export function canRun(command: Command): boolean {
  try {
    return command.when ? command.when() : true;
  } catch {
    return false;
  }
}

export function offeredInPalette(command: Command): boolean {
  if (command.hidden || !canRun(command)) return false;
  try {
    return command.inPalette ? command.inPalette() : true;
  } catch {
    return false;
  }
}

// How the palette and the shortcuts list name a command.
export function commandLabel(command: Command): string {
  return command.category ? `${command.category}: ${command.title}` : command.title;
}

const runListeners = new Set<(id: string) => void>();

// Told the id of each command as it starts to run.
export function onCommandRun(listener: (id: string) => void): () => void {
  runListeners.add(listener);
  return () => runListeners.delete(listener);
}

// Runs a command; a failure shows its message as an error toast. Answers false when there is no such
// command or it cannot run now.
// Set by the shell while its start holds commands back until the rest of the workbench is in
// (shell/start_gate.ts): answers whether it kept the command, to run it then.
let holdHook: ((id: string) => boolean) | null = null;
export function setCommandHold(hook: ((id: string) => boolean) | null): void {
  holdHook = hook;
}

export function runCommand(id: string): boolean {
  if (holdHook?.(id)) return true;
  const command = commands.get(id);
  if (!command || !canRun(command)) return false;
  noteUsed(id);
  for (const listener of runListeners) listener(id);
  try {
    const result = command.run();
    if (result && typeof (result as Promise<unknown>).then === "function") {
      (result as Promise<unknown>).then(undefined, (error: unknown) => notify("error", errorMessage(error)));
    }
  } catch (error) {
    notify("error", errorMessage(error));
  }
  return true;
}

// Commands run recently, newest first; the palette lists them first.
export function noteUsed(id: string): void {
  const at = recent.indexOf(id);
  if (at >= 0) recent.splice(at, 1);
  recent.unshift(id);
  recent.length = Math.min(recent.length, MAX_RECENT);
}

export function recentlyUsed(): readonly string[] {
  return recent;
}
