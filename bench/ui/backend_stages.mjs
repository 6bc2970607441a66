// The back end's stage lines (ZOLT_LSP_TRACE's file: "at session stage detail…", wall-clock ms) since
// `from`, as [label, ms] for a bench's timeline.

import { existsSync, readFileSync } from "node:fs";

export function backendStages(file, from) {
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((text) => {
      const [at, session, stage, ...detail] = text.split(" ");
      return [`back ${stage} #${session} ${detail.join(" ").slice(0, 60)}`, Number(at)];
    })
    .filter(([, at]) => at >= from);
}
