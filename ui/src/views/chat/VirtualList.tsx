// A list of rows of varying height where only the rows in view (and a margin) are in the DOM, so a
// conversation of thousands of messages scrolls and streams as smoothly as a short one. Rows are
// measured once drawn; the list stays at the bottom while the user is there, and otherwise keeps the
// row under the top edge in place when rows above it change (history put before, a row growing).

import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { firstVisible, layoutRows } from "./virtual";

export interface VirtualListProps<T extends { key: string }> {
  items: T[];
  estimate(item: T): number;
  render(item: T): ReactNode;
  // The user came near the top: a chance to put older rows before.
  onNearTop?(): void;
  header?: ReactNode;
  className?: string;
}

// How far beyond the visible area rows are kept drawn, in pixels.
const OVERSCAN_PX = 800;
// Within this distance of the end the list counts as being at the bottom.
const BOTTOM_SLACK_PX = 40;
const NEAR_TOP_PX = 300;

interface RowProps<T> {
  item: T;
  top: number;
  observe(el: HTMLElement | null, key: string): void;
  render(item: T): ReactNode;
}

// Drawn again only when its item (replaced whenever it changes) or its place changes.
const Row = memo(function Row<T extends { key: string }>({ item, top, observe, render }: RowProps<T>) {
  const rowKey = item.key;
  const ref = useCallback((el: HTMLDivElement | null) => observe(el, rowKey), [observe, rowKey]);
  return (
    <div ref={ref} className="zv-vrow" data-row-key={rowKey} style={{ transform: `translateY(${top}px)` }}>
      {render(item)}
    </div>
  );
}) as <T extends { key: string }>(props: RowProps<T>) => ReactNode;

export function VirtualList<T extends { key: string }>({ items, estimate, render, onNearTop, header, className }: VirtualListProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState({ top: 0, height: 600 });
  const atBottom = useRef(true);
  // The row under the top edge and how far its top lies above that edge, as last scrolled.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const pendingMeasure = useRef(false);
  const headerRef = useRef<HTMLDivElement>(null);
  const [headerHeight, setHeaderHeight] = useState(0);

  const layout = useMemo(
    () => layoutRows(items, (item) => heights.current.get(item.key) ?? estimate(item), headerHeight),
    // `measured` changes whenever a row's measured height does.
    [items, measured, estimate, headerHeight],
  );

  const observer = useMemo(
    () =>
      new ResizeObserver((entries) => {
        let changed = false;
        for (const entry of entries) {
          const el = entry.target as HTMLElement;
          const key = el.dataset.rowKey;
          if (!key) continue;
          const h = Math.ceil(el.getBoundingClientRect().height);
          if (h > 0 && heights.current.get(key) !== h) {
            heights.current.set(key, h);
            changed = true;
          }
        }
        if (changed && !pendingMeasure.current) {
          pendingMeasure.current = true;
          requestAnimationFrame(() => {
            pendingMeasure.current = false;
            setMeasured((m) => m + 1);
          });
        }
      }),
    [],
  );
  useLayoutEffect(() => () => observer.disconnect(), [observer]);

  const observed = useRef(new Map<string, HTMLElement>());
  const observe = useCallback(
    (el: HTMLElement | null, key: string) => {
      const before = observed.current.get(key);
      if (before && before !== el) {
        observer.unobserve(before);
        observed.current.delete(key);
      }
      if (el) {
        observed.current.set(key, el);
        observer.observe(el);
      }
    },
    [observer],
  );

  // Rows that left the list forget their heights, so the map does not grow without end.
  useLayoutEffect(() => {
    if (heights.current.size <= items.length * 2 + 100) return;
    const keys = new Set(items.map((i) => i.key));
    for (const key of heights.current.keys()) if (!keys.has(key)) heights.current.delete(key);
  }, [items]);

  useLayoutEffect(() => {
    const el = headerRef.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setHeaderHeight(el.getBoundingClientRect().height));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // After every change of the rows: to the bottom when the user was there, else the anchor row
  // stays where it was on screen.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    if (atBottom.current) {
      const target = Math.max(0, layout.total - el.clientHeight);
      if (Math.abs(el.scrollTop - target) > 1) el.scrollTop = target;
    } else if (anchor.current) {
      const index = layout.index.get(anchor.current.key);
      if (index !== undefined) {
        const target = layout.tops[index] + anchor.current.offset;
        if (Math.abs(el.scrollTop - target) > 1) el.scrollTop = target;
      }
    }
    if (el.scrollTop !== view.top || el.clientHeight !== view.height) setView({ top: el.scrollTop, height: el.clientHeight });
  }, [layout, view.top, view.height]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setView({ top: el.scrollTop, height: el.clientHeight }));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const layoutRef = useRef(layout);
  layoutRef.current = layout;
  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const l = layoutRef.current;
    atBottom.current = el.scrollTop + el.clientHeight >= l.total - BOTTOM_SLACK_PX;
    const i = firstVisible(l.tops, l.heights, el.scrollTop);
    anchor.current = i < items.length ? { key: items[i].key, offset: el.scrollTop - l.tops[i] } : null;
    setView({ top: el.scrollTop, height: el.clientHeight });
    if (el.scrollTop < NEAR_TOP_PX) onNearTop?.();
  };

  const from = firstVisible(layout.tops, layout.heights, Math.max(0, view.top - OVERSCAN_PX));
  const bottom = view.top + view.height + OVERSCAN_PX;
  const rows: ReactNode[] = [];
  for (let i = from; i < items.length && layout.tops[i] < bottom; i++) {
    const item = items[i];
    rows.push(
<Row key={item.key} item={item} top={layout.tops[i]} observe={observe} render={render} />,
    );
  }

  return (
    <div ref={scroller} className={`zv-vlist ${className ?? ""}`} onScroll={onScroll} data-chat-scroller="">
      <div className="zv-vlist-inner" style={{ height: layout.total }}>
        <div ref={headerRef} className="zv-vlist-header">
          {header}
        </div>
        {rows}
      </div>
    </div>
  );
}
