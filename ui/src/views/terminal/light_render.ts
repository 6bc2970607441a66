// Draws a terminal's screen as the back end keeps it (rows of styled runs) into plain elements: what a
// pane shows while nobody works in it, instead of a whole emulator of its own.
import { ANSI, type TerminalPalette } from "../common/theme";

// A colour as the back end gives it: a palette index, "#rrggbb", or absent for the default.
export type LightColor = number | string;

export interface LightStyle {
  fg?: LightColor;
  bg?: LightColor;
  bold?: boolean;
  faint?: boolean;
  underline?: boolean;
  inverse?: boolean;
  strike?: boolean;
}

export type LightRun = [string, number];

export interface LightSnapshot {
  id: number;
  version: number;
  cols: number;
  rows: LightRun[][];
  styles: LightStyle[];
  cursor: { row: number; col: number; visible: boolean };
}

// The emulator's own colours where the theme names none, so a screen looks the same in either view.
const DEFAULT_ANSI = [
  "#2e3436", "#cc0000", "#4e9a06", "#c4a000", "#3465a4", "#75507b", "#06989a", "#d3d7cf",
  "#555753", "#ef2929", "#8ae234", "#fce94f", "#729fcf", "#ad7fa8", "#34e2e2", "#eeeeec",
];
const CUBE_STEPS = [0, 95, 135, 175, 215, 255];

const hex = (n: number) => n.toString(16).padStart(2, "0");

// A palette index as CSS: the theme's sixteen, the 6x6x6 cube, then the grey ramp.
export function paletteColor(index: number, palette: Partial<TerminalPalette>): string {
  if (index < 16) return (palette[ANSI[index]] as string | undefined) || DEFAULT_ANSI[index];
  if (index < 232) {
    const n = index - 16;
    return `#${hex(CUBE_STEPS[Math.floor(n / 36)])}${hex(CUBE_STEPS[Math.floor(n / 6) % 6])}${hex(CUBE_STEPS[n % 6])}`;
  }
  const grey = 8 + (index - 232) * 10;
  return `#${hex(grey)}${hex(grey)}${hex(grey)}`;
}

function colorCss(color: LightColor | undefined, palette: Partial<TerminalPalette>): string | null {
  if (color === undefined) return null;
  if (typeof color === "number") return color >= 0 && color < 256 ? paletteColor(color, palette) : null;
  return /^#[0-9a-fA-F]{6}$/.test(color) ? color : null;
}

// The inline style of a run; empty for the default look.
export function styleCss(style: LightStyle | undefined, palette: Partial<TerminalPalette>): string {
  if (!style) return "";
  let fg = colorCss(style.fg, palette);
  let bg = colorCss(style.bg, palette);
  // Bold text in one of the first eight colours shows in its bright twin, as in the emulator.
  if (style.bold && typeof style.fg === "number" && style.fg < 8) fg = paletteColor(style.fg + 8, palette);
  if (style.inverse) [fg, bg] = [bg ?? palette.background ?? "#181818", fg ?? palette.foreground ?? "#cccccc"];
  const parts: string[] = [];
  if (fg) parts.push(`color:${fg}`);
  if (bg) parts.push(`background-color:${bg}`);
  if (style.bold) parts.push("font-weight:bold");
  if (style.faint) parts.push("opacity:0.5");
  const lines = [style.underline ? "underline" : "", style.strike ? "line-through" : ""].filter(Boolean);
  if (lines.length) parts.push(`text-decoration:${lines.join(" ")}`);
  return parts.join(";");
}

// One row's identity: equal keys draw the same.
const rowKey = (row: LightRun[], styles: LightStyle[]) => JSON.stringify(row.map(([text, s]) => [text, styles[s] ?? null]));

// Keeps the row elements of one light screen and changes only the rows whose content changed.
export class LightRows {
  private readonly rowsEl: HTMLElement;
  private readonly cursorEl: HTMLElement;
  private keys: string[] = [];
  private palette: Partial<TerminalPalette> = {};
  private last: LightSnapshot | null = null;
  private cell = { width: 0, height: 0 };
  // The cursor as last placed: the same place is not written again.
  private cursorKey = "";

  constructor(readonly root: HTMLElement) {
    this.rowsEl = document.createElement("div");
    this.rowsEl.className = "zv-light-rows";
    this.cursorEl = document.createElement("div");
    this.cursorEl.className = "zv-light-cursor";
    this.cursorEl.hidden = true;
    root.append(this.rowsEl, this.cursorEl);
  }

  setPalette(palette: Partial<TerminalPalette>): void {
    this.palette = palette;
    this.keys = [];
    this.cursorKey = "";
    this.root.style.backgroundColor = palette.background ?? "";
    this.root.style.color = palette.foreground ?? "";
    this.cursorEl.style.borderColor = palette.cursor ?? palette.foreground ?? "";
    if (this.last) this.show(this.last);
  }

  // The size of one character cell, for placing the cursor.
  setCell(width: number, height: number): void {
    this.cell = { width, height };
    if (this.last) this.placeCursor(this.last);
  }

  show(snapshot: LightSnapshot): void {
    this.last = snapshot;
    const rows = snapshot.rows;
    const children = this.rowsEl.children;
    while (children.length > rows.length) children[children.length - 1].remove();
    this.keys.length = Math.min(this.keys.length, rows.length);
    for (let i = 0; i < rows.length; i++) {
      const key = rowKey(rows[i], snapshot.styles);
      let rowEl = children[i] as HTMLElement | undefined;
      if (!rowEl) {
        rowEl = document.createElement("div");
        this.rowsEl.append(rowEl);
      } else if (this.keys[i] === key) {
        continue;
      }
      this.keys[i] = key;
      rowEl.replaceChildren(...rows[i].map(([text, s]) => this.runElement(text, snapshot.styles[s])));
    }
    this.placeCursor(snapshot);
  }

  text(): string[] {
    return [...this.rowsEl.children].map((row) => row.textContent ?? "");
  }

  private runElement(text: string, style: LightStyle | undefined): Node {
    const css = styleCss(style, this.palette);
    if (!css) return document.createTextNode(text);
    const span = document.createElement("span");
    span.style.cssText = css;
    span.textContent = text;
    return span;
  }

  // A screen whose answer changed nothing on it writes nothing to the page: every write, even of the
  // same value, can cost the engine a style pass in the frame a keystroke waits for.
  private placeCursor(snapshot: LightSnapshot): void {
    const { row, col, visible } = snapshot.cursor;
    const shown = visible && row >= 0 && row < snapshot.rows.length && this.cell.width > 0;
    const key = shown ? `${row},${col},${this.cell.width},${this.cell.height}` : "hidden";
    if (key === this.cursorKey) return;
    this.cursorKey = key;
    this.cursorEl.hidden = !shown;
    if (!shown) return;
    this.cursorEl.style.transform = `translate(${col * this.cell.width}px, ${row * this.cell.height}px)`;
    this.cursorEl.style.width = `${this.cell.width}px`;
    this.cursorEl.style.height = `${this.cell.height}px`;
  }
}
