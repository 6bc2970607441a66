// Recent projects with their sessions: open, pin, forget; sessions elsewhere in their own group.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { SideViewProps } from "../../layout/registry";
import { notify } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";
import { useSessionList, type TerminalInfo } from "../common/sessions";
import { openFolder } from "../common/workbench";
import { openListedSession } from "../terminal/open";
import { groupKey, groupSessions, sortProjects, type RecentProject } from "./grouping";

const COLLAPSED_KEY = "zolt.workspaces.collapsed";

function readCollapsed(): string[] {
  try {
    const value = JSON.parse(localStorage.getItem(COLLAPSED_KEY) ?? "[]");
    return Array.isArray(value) ? value.filter((v) => typeof v === "string") : [];
  } catch {
    return [];
  }
}

function writeCollapsed(keys: string[]): void {
  try {
    localStorage.setItem(COLLAPSED_KEY, JSON.stringify(keys));
  } catch {
    // storage failures are ignored
  }
}

export function WorkspacesView(_props: Partial<SideViewProps> | object) {
  const roots = useWorkspace((s) => s.roots);
  const terminals = useSessionList().filter((t) => typeof t.cwd === "string");
  const [projects, setProjects] = useState<RecentProject[]>([]);
  const [collapsed, setCollapsed] = useState<string[]>(readCollapsed);

  const load = useCallback(async () => {
    try {
      setProjects(await api.recent.recent_list<RecentProject[]>());
    } catch (error) {
      notify("error", errorMessage(error));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load, roots]);

  const toggle = (key: string) => {
    const next = collapsed.includes(key) ? collapsed.filter((k) => k !== key) : [...collapsed, key];
    setCollapsed(next);
    writeCollapsed(next);
  };

  const act = async (work: Promise<unknown>) => {
    try {
      await work;
    } catch (error) {
      notify("error", errorMessage(error));
    }
    void load();
  };

  const sorted = sortProjects(projects, roots);
  const { byProject, elsewhere } = groupSessions(sorted, terminals);

  return (
    <div className="zv-workspaces" data-view="workspaces">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Workspaces</span>
      </div>
      {sorted.length === 0 && <div className="zv-muted zv-pad">No recent projects yet.</div>}
      {sorted.map((project) => {
        const key = groupKey(project.path);
        const open = roots.includes(project.path);
        const folded = collapsed.includes(key);
        const sessions = byProject.get(project.path) ?? [];
        return (
          <div key={project.path} className="zv-project" data-project={project.path}>
            <div className={`zv-row zv-project-head${open ? " open" : ""}`}>
              <button className="zv-icon" aria-label={folded ? "Expand" : "Collapse"} onClick={() => toggle(key)}>
                <span className={`codicon codicon-chevron-${folded ? "right" : "down"}`} />
              </button>
              <button className="zv-link zv-grow" title={project.path} onClick={() => !open && void openFolder(project.path)}>
                {project.name}
                {open && <span className="zv-muted"> (open)</span>}
              </button>
              {sessions.length > 0 && <span className="zv-badge">{sessions.length}</span>}
              <button
                className={`zv-icon${project.pinned ? " on" : ""}`}
                title={project.pinned ? "Unpin" : "Pin"}
                aria-label={project.pinned ? "Unpin" : "Pin"}
                aria-pressed={project.pinned}
                onClick={() => void act(api.recent.recent_pin({ path: project.path, pinned: !project.pinned }))}
              >
                <span className={`codicon codicon-${project.pinned ? "pinned" : "pin"}`} />
              </button>
              <button
                className="zv-icon"
                title="Forget"
                aria-label="Forget"
                onClick={() => void act(api.recent.recent_remove({ path: project.path }))}
              >
                <span className="codicon codicon-close" />
              </button>
            </div>
            {!folded && sessions.map((t) => <SessionRow key={t.id} session={t} />)}
          </div>
        );
      })}
      {elsewhere.length > 0 && (
        <div className="zv-project" data-project="elsewhere">
          <div className="zv-row zv-project-head">
            <button className="zv-icon" onClick={() => toggle("elsewhere")} aria-label="Toggle">
              <span className={`codicon codicon-chevron-${collapsed.includes("elsewhere") ? "right" : "down"}`} />
            </button>
            <span className="zv-grow">elsewhere</span>
            <span className="zv-badge">{elsewhere.length}</span>
          </div>
          {!collapsed.includes("elsewhere") && elsewhere.map((t) => <SessionRow key={t.id} session={t} />)}
        </div>
      )}
    </div>
  );
}

function SessionRow({ session }: { session: TerminalInfo }) {
  return (
    <div className="zv-row zv-project-session" style={{ paddingLeft: 28 }}>
      <span className={`zv-run-dot${session.running ? " running" : ""}`} />
      <button
        className="zv-link"
        onClick={() => openListedSession(session)}
      >
        {session.title} <span className="zv-muted">#{session.id}</span>
      </button>
    </div>
  );
}
