// A pane's light screen: the back end's screen of its terminal in plain rows, refreshed by the page's
// one poll, sized to the pane. It holds no emulator, scrollback or renderer; working in the pane (a
// click, the keyboard, the wheel) brings the pane's emulator back.
import type { TerminalPalette } from "../common/theme";
import { LightRows, type LightSnapshot } from "./light_render";
import { watchLightScreen } from "./light_screens";
import { terminalCellSize } from "./cell_size";

export interface LightViewOptions {
  terminalId(): number | null;
  fontFamily: string;
  fontSize: number;
  palette: Partial<TerminalPalette>;
  // The pane's size in cells changed: the terminal is resized to it.
  resize(cols: number, rows: number): void;
  gone(): void;
}

// Styles of the light screen, added to the sheet the pane's shadow tree shares with the emulator.
export const LIGHT_CSS =
  ".zv-screen { position: relative; }\n" +
  ".zv-light { position: absolute; inset: 0; overflow: hidden; white-space: pre; cursor: text; outline: none; contain: strict; }\n" +
  ".zv-light-rows > div { height: var(--zv-light-row, 17px); overflow: hidden; }\n" +
  ".zv-light-cursor { position: absolute; left: 0; top: 0; box-sizing: border-box; border: 1px solid; pointer-events: none; }\n";

const SCROLL_BAR_PX = 14;

export class LightView {
  readonly root: HTMLElement;
  private readonly rows: LightRows;
  private readonly stopWatching: () => void;
  private cell = { width: 0, height: 0 };
  private size = { cols: 0, rows: 0 };

  constructor(
    parent: HTMLElement,
    private readonly options: LightViewOptions,
  ) {
    this.root = document.createElement("div");
    this.root.className = "zv-light";
    // Tabbing or a focus handed back reaches the pane here, which brings its emulator back.
    this.root.tabIndex = 0;
    parent.append(this.root);
    this.rows = new LightRows(this.root);
    this.setFont(options.fontFamily, options.fontSize);
    this.rows.setPalette(options.palette);
    this.stopWatching = watchLightScreen({
      // A pane behind another tab is kept laid out but not drawn: its screen is not asked for.
      terminalId: () => (this.drawn() ? options.terminalId() : null),
      show: (snapshot: LightSnapshot) => {
        this.rows.show(snapshot);
        this.reconcile(snapshot);
      },
      gone: () => options.gone(),
    });
  }

  setFont(family: string, size: number): void {
    this.root.style.fontFamily = family;
    this.root.style.fontSize = `${size}px`;
    this.measure();
  }

  setPalette(palette: Partial<TerminalPalette>): void {
    this.rows.setPalette(palette);
  }

  // The pane changed size: the terminal takes as many cells as fit. `measure` measures the cell again
  // (the page was not laid out while it was hidden).
  fit(measure = false): void {
    if (measure || this.cell.width <= 0) this.measure();
    if (this.cell.width <= 0 || this.cell.height <= 0) return;
    // The emulator keeps room for its scroll bar; so does the light screen, or every wake would
    // resize the terminal again.
    const cols = Math.floor((this.root.clientWidth - SCROLL_BAR_PX) / this.cell.width);
    const rows = Math.floor(this.root.clientHeight / this.cell.height);
    if (cols < 2 || rows < 1 || (cols === this.size.cols && rows === this.size.rows)) return;
    const first = this.size.cols === 0;
    this.size = { cols, rows };
    // The size the emulator last gave the terminal stands until the pane itself changes.
    if (!first) this.options.resize(cols, rows);
  }

  // A terminal with more rows or other columns than the pane fits (sized by an emulator that measured
  // another pane, or before the grid settled) would have its last rows, the prompt among them, drawn
  // below the pane's edge: it takes the pane's size.
  private reconcile(snapshot: LightSnapshot): void {
    const { cols, rows } = this.size;
    if (cols === 0 || (snapshot.cols === cols && snapshot.rows.length === rows)) return;
    if (snapshot.rows.length <= rows && snapshot.cols <= cols && snapshot.cols >= cols - 1) return;
    this.options.resize(cols, rows);
  }

  text(): string[] {
    return this.rows.text();
  }

  dispose(): void {
    this.stopWatching();
    this.root.remove();
  }

  private drawn(): boolean {
    const check = (this.root as { checkVisibility?: (options: object) => boolean }).checkVisibility;
    return check ? check.call(this.root, { visibilityProperty: true }) : true;
  }

  private measure(): void {
    const size = terminalCellSize(this.root.style.fontFamily, parseFloat(this.root.style.fontSize) || 13);
    if (size) return this.setCell(size.width, size.height);
    // Measured in the page, at the line height the emulator's own measuring element has.
    const probe = document.createElement("span");
    probe.textContent = "W".repeat(32);
    probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;line-height:normal";
    this.root.append(probe);
    const box = probe.getBoundingClientRect();
    probe.remove();
    if (box.width <= 0) return;
    this.setCell(box.width / 32, Math.ceil(box.height));
  }

  private setCell(width: number, height: number): void {
    this.cell = { width, height };
    this.root.style.setProperty("--zv-light-row", `${height}px`);
    this.root.style.lineHeight = `${height}px`;
    this.rows.setCell(width, height);
  }
}
