// Where each row of a virtual list lies: the tops of all rows from their (measured or estimated)
// heights, and the first row that reaches below a given scroll position.

export interface RowLayout {
  tops: Float64Array;
  heights: Float64Array;
  index: Map<string, number>;
  total: number;
}

export function layoutRows<T extends { key: string }>(items: T[], height: (item: T) => number, start = 0): RowLayout {
  const tops = new Float64Array(items.length);
  const heights = new Float64Array(items.length);
  const index = new Map<string, number>();
  let y = start;
  items.forEach((item, i) => {
    tops[i] = y;
    heights[i] = height(item);
    index.set(item.key, i);
    y += heights[i];
  });
  return { tops, heights, index, total: y };
}

// The first row whose bottom lies below `y` (the row count when none does).
export function firstVisible(tops: Float64Array, heights: Float64Array, y: number): number {
  let lo = 0;
  let hi = tops.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] + heights[mid] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
