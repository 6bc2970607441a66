// The Problems pane: every diagnostic the language servers reported for the workspace, by file.
import { useMemo, useState } from "react";
import { problemRows, useLsp } from "../../lsp/store";
import { openFile } from "../editor/open_file";
import { useWorkspace } from "../../workspace/store";

const SEVERITY_NAMES: Record<number, string> = { 1: "error", 2: "warning", 3: "info", 4: "hint" };

function relative(path: string, roots: string[]): string {
  for (const root of roots) {
    if (path.startsWith(`${root}/`)) return path.slice(root.length + 1);
  }
  return path;
}

export function ProblemsPane() {
  const diagnostics = useLsp((s) => s.diagnostics);
  const roots = useWorkspace((s) => s.roots);
  const [filter, setFilter] = useState("");
  const rows = useMemo(() => problemRows(diagnostics), [diagnostics]);
  const needle = filter.trim().toLowerCase();
  const shown = needle
    ? rows.filter((r) => `${r.path} ${r.diagnostic.message} ${r.diagnostic.source ?? r.serverName}`.toLowerCase().includes(needle))
    : rows;
  return (
    <div className="zv-pane zv-problems" data-pane="problems">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Problems</span>
        <input className="zv-filter" aria-label="Filter" placeholder="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
      </div>
      {rows.length === 0 ? (
        <div className="zv-muted zv-pad" data-empty="problems">
          No problems have been detected in the workspace.
        </div>
      ) : (
        <ul className="zv-problem-list">
          {shown.map((row, index) => {
            const d = row.diagnostic;
            const severity = SEVERITY_NAMES[d.severity ?? 1] ?? "error";
            const line = d.range.start.line + 1;
            const column = d.range.start.character + 1;
            return (
              <li
                key={`${row.path}:${index}`}
                className={`zv-problem zv-problem-${severity}`}
                data-severity={severity}
                data-path={row.path}
                title={d.message}
                onClick={() => openFile(row.path, { reveal: { line, column } })}
              >
                <span className="zv-problem-severity">{severity}</span>
                <span className="zv-problem-message">{d.message}</span>
                <span className="zv-muted">
                  {` ${d.source ?? row.serverName}${d.code !== undefined ? `(${String(d.code)})` : ""} `}
                </span>
                <span className="zv-muted">{`${relative(row.path, roots)} [Ln ${line}, Col ${column}]`}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
