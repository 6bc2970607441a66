// The command palette's state: open or closed, its text (which picks the mode), and a caller's list
// while it picks for someone.

import { create } from "zustand";
import { releaseKeyboard } from "../ui/keyboard_overlay";
import { useUi } from "../ui/store";

export interface PickItem<T = unknown> {
  label: string;
  detail?: string;
  description?: string;
  value: T;
}

interface Picker {
  title: string;
  items: PickItem[];
  answer(value: unknown): void;
}

interface PaletteState {
  open: boolean;
  text: string;
  // Bumped on each open, so the palette selects its text again.
  seq: number;
  picker: Picker | null;
}

export const usePalette = create<PaletteState>(() => ({ open: false, text: "", seq: 0, picker: null }));

export type PaletteMode = "files" | "commands" | "line" | "pick";

// Files by name; ">" lists commands; ":" goes to a line.
export function paletteMode(text: string, picking: boolean): PaletteMode {
  if (picking) return "pick";
  if (text.startsWith(">")) return "commands";
  if (text.startsWith(":")) return "line";
  return "files";
}

let restoreFocus: Element | null = null;

function show(text: string, picker: Picker | null): void {
  const previous = usePalette.getState();
  if (!previous.open) restoreFocus = document.activeElement;
  previous.picker?.answer(null);
  usePalette.setState((s) => ({ open: true, text, seq: s.seq + 1, picker }));
  useUi.setState({ palette: { mode: paletteMode(text, !!picker), initial: text } });
}

export function openPalette(text = ""): void {
  show(text, null);
}

// Closes the palette; the keyboard goes back where it was unless the chosen item moved it.
export function closePalette(returnFocus = true): void {
  const { picker, open } = usePalette.getState();
  if (!open) return;
  usePalette.setState({ open: false, picker: null });
  useUi.setState({ palette: null });
  picker?.answer(null);
  const back = restoreFocus;
  restoreFocus = null;
  if (returnFocus && back instanceof HTMLElement && back.isConnected) back.focus();
  // The input stays in the page until the next render; a closed palette must not count as holding the
  // keyboard meanwhile (a terminal the chosen command opens takes it only from no overlay).
  releaseKeyboard(".palette:not(.zq)");
}

export function setPaletteText(text: string): void {
  usePalette.setState({ text });
  // The window's store only needs to know the mode; typing within one mode leaves it alone.
  const mode = paletteMode(text, !!usePalette.getState().picker);
  if (useUi.getState().palette?.mode !== mode) useUi.setState({ palette: { mode, initial: text } });
}

// A list for the caller to choose from; answers the chosen value, or null when the palette closes.
export function pickInPalette<T>(title: string, items: PickItem<T>[]): Promise<T | null> {
  return new Promise((resolve) => {
    let done = false;
    const answer = (value: unknown) => {
      if (done) return;
      done = true;
      resolve(value as T | null);
    };
    show("", { title, items: items as PickItem[], answer });
  });
}

// Answers the picker with an item and closes.
export function choosePicked(value: unknown): void {
  const { picker } = usePalette.getState();
  usePalette.setState({ picker: null });
  picker?.answer(value);
  closePalette(false);
}
