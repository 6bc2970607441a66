// Which rows of a long list are drawn: the rows in view and a margin either side, moved in steps of
// the margin so that scrolling renders again only every few rows rather than on every pixel.

// Every row of the file tree has this height (the stylesheet fixes it too), so a row's place is
// its index times this.
export const ROW_HEIGHT = 22;
export const MARGIN_ROWS = 16;

export interface RowWindow {
  start: number;
  end: number; // exclusive
}

export function rowWindow(scrollTop: number, viewHeight: number, count: number, rowHeight = ROW_HEIGHT, margin = MARGIN_ROWS): RowWindow {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const start = Math.max(0, Math.floor(first / margin) * margin - margin);
  const inView = Math.ceil(Math.max(0, viewHeight) / rowHeight) + 1;
  const end = Math.min(count, Math.floor(first / margin) * margin + inView + 2 * margin);
  return { start: Math.min(start, Math.max(0, end)), end };
}

// The scroll offset that brings row `index` fully into view, moving as little as it can.
export function scrollToShow(index: number, scrollTop: number, viewHeight: number, rowHeight = ROW_HEIGHT): number {
  const top = index * rowHeight;
  const bottom = top + rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return Math.max(0, bottom - viewHeight);
  return scrollTop;
}
