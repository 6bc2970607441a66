// The plan as a graph: one box per task, in columns by how long a chain of tasks it waits for, with
// an arrow from each task to the tasks that need its work.

import { useMemo } from "react";
import type { GraphLayout } from "./model";

export interface GraphBox {
  id: string;
  key: string;
  title: string;
  // Lines under the title (state, agent, rounds, verification); empty for an edited plan.
  facts: { text: string; tone?: string }[];
  tone?: string;
}

const W = 190;
const H = 72;
const GAP_X = 44;
const GAP_Y = 14;
const PAD = 8;

export function PlanGraph({
  layout,
  boxes,
  selected,
  onSelect,
}: {
  layout: GraphLayout;
  boxes: GraphBox[];
  selected?: string | null;
  onSelect?: (id: string) => void;
}) {
  const byId = useMemo(() => new Map(boxes.map((b) => [b.id, b])), [boxes]);
  const rows = Math.max(0, ...layout.columns.map((c) => c.length));
  const width = PAD * 2 + layout.columns.length * W + Math.max(0, layout.columns.length - 1) * GAP_X;
  const height = PAD * 2 + rows * H + Math.max(0, rows - 1) * GAP_Y;
  const at = (id: string) => {
    const p = layout.place[id];
    return { x: PAD + p.column * (W + GAP_X), y: PAD + p.row * (H + GAP_Y) };
  };
  return (
    <div className="kv-graph" role="group" aria-label="Plan graph" data-columns={layout.columns.length}>
      <div className="kv-graph-canvas" style={{ width, height }}>
        <svg className="kv-graph-links" width={width} height={height} aria-hidden>
          <defs>
            <marker id="kv-arrow" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="7" markerHeight="7" orient="auto">
              <path d="M0,0 L8,4 L0,8 z" />
            </marker>
          </defs>
          {layout.links.map((link) => {
            const a = at(link.from);
            const b = at(link.to);
            const x1 = a.x + W;
            const y1 = a.y + H / 2;
            const x2 = b.x - 2;
            const y2 = b.y + H / 2;
            const bend = Math.max(18, (x2 - x1) / 2);
            return (
              <path
                key={`${link.from}>${link.to}`}
                data-link={`${link.from}>${link.to}`}
                d={`M${x1},${y1} C${x1 + bend},${y1} ${x2 - bend},${y2} ${x2},${y2}`}
                markerEnd="url(#kv-arrow)"
              />
            );
          })}
        </svg>
        {layout.columns.flat().map((id) => {
          const box = byId.get(id);
          if (!box) return null;
          const { x, y } = at(id);
          return (
            <button
              key={id}
              type="button"
              className={`kv-node${box.tone ? ` kv-tone-${box.tone}` : ""}${selected === id ? " selected" : ""}`}
              style={{ left: x, top: y, width: W, height: H }}
              data-task={box.key}
              title={box.title}
              onClick={() => onSelect?.(id)}
            >
              <span className="kv-node-head">
                <span className="kv-node-key">{box.key}</span>
                <span className="kv-node-title">{box.title || "(no title)"}</span>
              </span>
              {box.facts.map((fact, i) => (
                <span key={i} className={`kv-node-fact${fact.tone ? ` kv-tone-${fact.tone}` : ""}`}>
                  {fact.text}
                </span>
              ))}
            </button>
          );
        })}
      </div>
    </div>
  );
}
