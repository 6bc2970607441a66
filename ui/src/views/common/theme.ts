// The window's colour theme as the views outside CSS need it: the code editor's base theme, the
// terminal's palette (read from the theme's CSS variables, so one stylesheet holds every colour) and
// a signal when the theme changes.

export type ThemeId = "zolt-dark" | "zolt-light" | "zolt-contrast";

export function currentTheme(): ThemeId {
  const theme = document.documentElement.dataset.theme;
  return theme === "zolt-light" || theme === "zolt-contrast" ? theme : "zolt-dark";
}

export function monacoTheme(theme: ThemeId = currentTheme()): string {
  if (theme === "zolt-light") return "vs";
  if (theme === "zolt-contrast") return "hc-black";
  return "vs-dark";
}

type Listener = (theme: ThemeId) => void;
const listeners = new Set<Listener>();
let observer: MutationObserver | null = null;
let last: ThemeId | null = null;

// Calls the listener whenever the root element's theme attribute changes; answers the unsubscriber.
export function onThemeChange(listener: Listener): () => void {
  listeners.add(listener);
  if (!observer) {
    last = currentTheme();
    observer = new MutationObserver(() => {
      const now = currentTheme();
      if (now === last) return;
      last = now;
      for (const l of [...listeners]) l(now);
    });
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  }
  return () => {
    listeners.delete(listener);
  };
}

function cssVar(style: CSSStyleDeclaration, name: string, fallback: string): string {
  return style.getPropertyValue(name).trim() || fallback;
}

export interface TerminalPalette {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

// The sixteen palette colours in their order (index 0-15).
export const ANSI = [
  "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
  "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan", "brightWhite",
] as const;

// The terminal's colours for the theme now applied: the --term-* variables of the stylesheet.
export function terminalPalette(): TerminalPalette {
  const style = getComputedStyle(document.documentElement);
  const palette = {
    background: cssVar(style, "--term-bg", "#181818"),
    foreground: cssVar(style, "--term-fg", "#cccccc"),
    cursor: cssVar(style, "--term-cursor", "#cccccc"),
    cursorAccent: cssVar(style, "--term-bg", "#181818"),
    selectionBackground: cssVar(style, "--term-selection", "rgba(38, 79, 120, 0.6)"),
  } as TerminalPalette;
  ANSI.forEach((name, i) => {
    palette[name] = cssVar(style, `--term-ansi-${i}`, "");
  });
  for (const name of ANSI) if (!palette[name]) delete (palette as Partial<TerminalPalette>)[name];
  return palette;
}
