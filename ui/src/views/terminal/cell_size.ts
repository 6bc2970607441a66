// The size of one terminal cell in CSS pixels, worked out the way the terminal emulator works out
// its own (the font's bounding box from a canvas, whole device pixels high), so the light screen
// and every renderer of the emulator fit the same rows and columns into a pane: measured from a row
// of the page's text instead, the light screen took the page's line height (19 px where the
// emulator's cells are 15) and a pane's row count changed when it was clicked.
import { settingNow } from "../common/settings";

// One default for every screen a pane opens: a screen opened later with another font measured other
// cells than the pane's first, so the light screen and the emulator disagreed on how many rows fit.
export const DEFAULT_FONT_FAMILY =
  "'CaskaydiaMono NFM', 'CaskaydiaCove NFM', 'JetBrainsMono NFM', 'MesloLGS NF', 'Cascadia Mono PL', 'Cascadia Mono', Consolas, 'DejaVu Sans Mono', 'Ubuntu Mono', 'Liberation Mono', monospace";

export interface CellSize {
  width: number;
  height: number;
}

export interface TextMeasurer {
  measure(font: string): { width: number; ascent: number; descent: number } | null;
}

let canvasMeasurer: TextMeasurer | null | undefined;

function defaultMeasurer(): TextMeasurer | null {
  if (canvasMeasurer !== undefined) return canvasMeasurer;
  try {
    const ctx = new OffscreenCanvas(100, 100).getContext("2d");
    if (!ctx) throw new Error("no 2d context");
    canvasMeasurer = {
      measure(font) {
        ctx.font = font;
        const m = ctx.measureText("W");
        if (!("fontBoundingBoxAscent" in m)) return null;
        return { width: m.width, ascent: m.fontBoundingBoxAscent, descent: m.fontBoundingBoxDescent };
      },
    };
  } catch {
    canvasMeasurer = null;
  }
  return canvasMeasurer;
}

// Null where the page cannot measure text off screen (the caller measures in the page then).
export function terminalCellSize(
  fontFamily: string,
  fontSize: number,
  devicePixelRatio: number = globalThis.devicePixelRatio || 1,
  measurer: TextMeasurer | null = defaultMeasurer(),
): CellSize | null {
  const m = measurer?.measure(`${fontSize}px ${fontFamily}`);
  if (!m || !(m.width > 0) || !(m.ascent + m.descent > 0)) return null;
  const dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
  // As the emulator: the character's height rounded up to whole device pixels, the cell that high
  // (line height 1), and the width as measured.
  const deviceHeight = Math.floor(Math.ceil((m.ascent + m.descent) * dpr));
  return { width: m.width, height: deviceHeight / dpr };
}

// The cell of the terminals' font as the settings have it now.
export function paneCellSize(): CellSize | null {
  return terminalCellSize(settingNow("terminal.fontFamily", DEFAULT_FONT_FAMILY), settingNow("terminal.fontSize", 13));
}
