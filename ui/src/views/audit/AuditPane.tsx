// The audit log: what was done on the user's behalf (file moves, deletes, replaces, terminals, git).
import { useCallback, useEffect, useState } from "react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";

interface AuditEntry {
  id: number;
  tsMs: number;
  actor: string;
  action: string;
  target: string | null;
  detail: string | null;
}

export function matchesFilter(entry: AuditEntry, filter: string): boolean {
  const needle = filter.trim().toLowerCase();
  if (!needle) return true;
  return [entry.actor, entry.action, entry.target ?? "", entry.detail ?? ""].some((f) => f.toLowerCase().includes(needle));
}

export function AuditPane() {
  const [entries, setEntries] = useState<AuditEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState("");

  const load = useCallback(async () => {
    try {
      setEntries(await api.audit.audit_list<AuditEntry[]>({ limit: 1000 }));
      setError(null);
    } catch (e) {
      setError(errorMessage(e));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const shown = (entries ?? []).filter((e) => matchesFilter(e, filter));
  return (
    <div className="zv-pane zv-audit" data-pane="audit">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Audit Log</span>
        <input className="zv-filter" aria-label="Filter" placeholder="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <span className="zv-spacer" />
        <button className="zv-small" onClick={() => void load()}>
          Refresh
        </button>
      </div>
      {error && <div className="zv-error zv-pad">{error}</div>}
      {entries && shown.length === 0 && <div className="zv-muted zv-pad">No entries.</div>}
      <table className="zv-table">
        <thead>
          <tr>
            <th>Time</th>
            <th>Actor</th>
            <th>Action</th>
            <th>Target</th>
            <th>Detail</th>
          </tr>
        </thead>
        <tbody>
          {shown.map((e) => (
            <tr key={e.id} data-action={e.action}>
              <td className="zv-nowrap">{new Date(e.tsMs).toLocaleString()}</td>
              <td>{e.actor}</td>
              <td>{e.action}</td>
              <td className="zv-wrap">{e.target ?? ""}</td>
              <td className="zv-wrap">{e.detail ?? ""}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
