// The right dock's Agent Activity: how many agents work, wait for the user or are ready; each agent
// with what the back end knows of it; the current branch; and the feed of what the agents did.
import { GitBranch } from "lucide-react";
import { countStates, isAgentSession, STATE_LABELS, type AgentSession } from "../../agents/activity";
import { engineColour } from "../../agents/engines";
import { useAgentActivity } from "../../agents/monitor";
import type { SideViewProps } from "../../layout/registry";
import { branchText, useGitStatus } from "../../shell/git_status";
import { useSessions } from "../../workspace/sessions";
import { openListedSession } from "../terminal/open";
import { agentResources } from "./resources";
import { useSessionPaneTitles } from "../../agents/pane_titles";
import "../../agents/agents.css";

const time = (ms: number) => new Date(ms).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });

function Counts() {
  const states = useAgentActivity((s) => s.states);
  const counts = countStates(Object.values(states));
  const cells: [string, number, string][] = [
    ["working", counts.working, STATE_LABELS.working],
    ["waiting", counts.waiting, STATE_LABELS.waiting],
    // Ready agents are the idle ones, and read as their rows do.
    ["ready", counts.ready, STATE_LABELS.idle],
  ];
  return (
    <div className="zv-activity-counts">
      {cells.map(([key, n, label]) => (
        <div key={key} className="zv-activity-count" data-count={key}>
          <strong>{n}</strong>
          <span>{label}</span>
        </div>
      ))}
    </div>
  );
}

function Agents() {
  const list = useSessions((s) => s.list) as AgentSession[];
  const states = useAgentActivity((s) => s.states);
  // A KESTRAVO session that has ended is its mission's (the mission pane lists its workers); kept
  // here, every finished mission would leave its planner and workers under the same names.
  const agents = list.filter((a) => isAgentSession(a) && (a.running || !a.missionId));
  const titles = useSessionPaneTitles();
  return (
    <section className="zv-activity-section" aria-label="Agents">
      <h3>Agents</h3>
      {agents.length === 0 ? (
        <div className="zv-muted">No agents yet. Start one from the launcher in the status bar.</div>
      ) : (
        <ul className="zv-activity-list" data-list="agents">
          {agents.map((a) => {
            const state = states[String(a.id)];
            const resources = agentResources(a, Date.now());
            const title = titles.get(String(a.id)) ?? a.title;
            return (
              <li key={a.id} data-session={a.id} data-agent-state={state}>
                <div className="zv-activity-agent">
                  <span className={`zv-run-dot${a.running ? " running" : ""}`} style={{ background: a.running ? engineColour(a.agentId) : undefined }} />
                  <button
                    className="zv-link"
                    onClick={() => openListedSession({ ...a, kind: "agent" }, title)}
                  >
                    {title}
                  </button>
                  {state && (
                    <span className={`zv-agent-state state-${state}`} data-agent-state={state}>
                      {STATE_LABELS[state]}
                    </span>
                  )}
                </div>
                {a.hook?.doing && a.running && <div className="zv-activity-res">{a.hook.doing}</div>}
                {resources && <div className="zv-activity-res">{resources}</div>}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function Branch() {
  const repo = useGitStatus((s) => s.repos[0]);
  if (!repo) return null;
  const changed = repo.files?.length ?? 0;
  return (
    <section className="zv-activity-section" aria-label="Branch">
      <h3>Branch</h3>
      <div className="zv-activity-agent" data-branch="">
        <GitBranch size={13} aria-hidden />
        <span>{branchText(repo)}</span>
        <span className="zv-muted">{changed === 1 ? "1 changed file" : `${changed} changed files`}</span>
        {(repo.ahead > 0 || repo.behind > 0) && <span className="zv-muted">{`${repo.behind}↓ ${repo.ahead}↑`}</span>}
      </div>
    </section>
  );
}

function Feed() {
  const feed = useAgentActivity((s) => s.feed);
  return (
    <section className="zv-activity-section" aria-label="Feed">
      <h3>Feed</h3>
      {feed.length === 0 ? (
        <div className="zv-muted">Nothing has happened yet.</div>
      ) : (
        <ul className="zv-activity-list" data-list="feed">
          {feed.map((e) => (
            <li key={e.key} className="zv-activity-event" data-kind={e.kind} data-session={e.sessionId}>
              <time>{time(e.atMs)}</time>
              <span>
                <strong>{e.title}</strong> {e.text}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function ActivityView(_props: SideViewProps) {
  return (
    <div className="zv-activity" data-view="activity">
      <Counts />
      <Agents />
      <Branch />
      <Feed />
    </div>
  );
}
