// The window's key handler: it sees every key before any pane (capturing on the window), turns it
// into a chord and runs the command bound to it. Panes that want the keyboard for themselves (a
// terminal, an open palette, a modal dialog) keep the chords that are theirs.

import { chordFromEvent } from "../commands/chords";
import { CLOSE_PANE_COMMANDS, PALETTE_COMMANDS, TERMINAL_APP_COMMANDS, ZOOM_COMMANDS } from "../commands/app_keys";
import { canRun, commandsForChord, runCommand, type Command } from "../commands/registry";
import { WheelZoom } from "../commands/zoom";
import { useUi } from "../ui/store";
import { closeSettings } from "./settings_page";
import { holdKey } from "./start_gate";
import { zoomIn, zoomOut } from "./zoom_actions";

// Where a key is being recorded for a new chord, keys are left alone.
export const KEY_RECORDER_ATTRIBUTE = "data-key-recorder";

function inside(target: EventTarget | null, selector: string): boolean {
  return target instanceof Element && !!target.closest(selector);
}

function modalOpen(): boolean {
  return !!useUi.getState().dialog || !!document.querySelector('[aria-modal="true"]');
}

function take(event: KeyboardEvent): void {
  event.preventDefault();
  event.stopPropagation();
}

function firstRunnable(list: Command[]): Command | undefined {
  return list.find(canRun);
}

export function handleKey(event: KeyboardEvent): void {
  if (event.isComposing || inside(event.target, `[${KEY_RECORDER_ATTRIBUTE}]`)) return;
  const chord = chordFromEvent(event);
  const ui = useUi.getState();
  const paletteOpen = !!ui.palette;
  const bound = chord ? commandsForChord(chord) : [];
  // Before the rest of the workbench is in, a chord no command has yet may be a command still loading,
  // and keys after a held one wait behind it.
  if (!bound.length && holdKey(event)) return;
  // Looking for an open modal searches the whole page; a plain key that no command is bound to
  // (most of typing) does not need to know.
  const modal = bound.length > 0 || ui.settingsOpen || event.ctrlKey ? modalOpen() : false;

  if (ui.settingsOpen && !paletteOpen && !modal) {
    if (chord === "escape" || bound.some((c) => CLOSE_PANE_COMMANDS.has(c.id))) {
      take(event);
      closeSettings();
      return;
    }
  }

  const zoom = firstRunnable(bound.filter((c) => ZOOM_COMMANDS.has(c.id)));
  if (zoom) {
    take(event);
    runCommand(zoom.id);
    return;
  }
  if (bound.length && (modal || paletteOpen)) {
    take(event);
    if (!modal) {
      const switcher = firstRunnable(bound.filter((c) => PALETTE_COMMANDS.has(c.id)));
      if (switcher) runCommand(switcher.id);
    }
    return;
  }
  // A terminal's screen sits in a shadow tree: out here the event's target is the pane's element.
  const inTerminal = inside(event.target, ".xterm, .zv-terminal");
  const command = firstRunnable(inTerminal ? bound.filter((c) => TERMINAL_APP_COMMANDS.has(c.id)) : bound);
  if (command) {
    take(event);
    runCommand(command.id);
    return;
  }
  if (modal || inTerminal) return;
  // Ctrl with "+", "=" or "-" zooms on any layout when no command took the chord.
  if (event.ctrlKey && !event.altKey && !event.metaKey) {
    if (event.key === "+" || event.key === "=") {
      take(event);
      zoomIn();
    } else if (event.key === "-") {
      take(event);
      zoomOut();
    }
  }
}

const wheel = new WheelZoom();

function handleWheel(event: WheelEvent): void {
  if (!event.ctrlKey || event.altKey || event.metaKey) return;
  event.preventDefault();
  const step = wheel.add(event.deltaY, event.deltaMode, performance.now());
  if (step > 0) zoomIn();
  else if (step < 0) zoomOut();
}

export function installKeyRouter(): () => void {
  window.addEventListener("keydown", handleKey, true);
  window.addEventListener("wheel", handleWheel, { capture: true, passive: false });
  return () => {
    window.removeEventListener("keydown", handleKey, true);
    window.removeEventListener("wheel", handleWheel, true);
  };
}
