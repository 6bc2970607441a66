// One line of what the back end knows of an agent's process: its id, how long it has run, its
// folder or worktree, its conversation and the subagents it runs.
import type { AgentSession } from "../../agents/activity";

export function durationText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  return `${h}h ${m % 60}m`;
}

export function agentResources(a: AgentSession, nowMs: number): string {
  const parts: string[] = [];
  if (a.pid != null) parts.push(`pid ${a.pid}`);
  if (a.startedMs != null) {
    const end = a.running ? nowMs : (a.endedMs ?? nowMs);
    parts.push(`${a.running ? "running" : "ran"} ${durationText(end - a.startedMs)}`);
  }
  if (a.worktreeId) parts.push("own worktree");
  else if (a.cwd) parts.push(a.cwd);
  if (a.hook && a.hook.subagents > 0) parts.push(a.hook.subagents === 1 ? "1 subagent" : `${a.hook.subagents} subagents`);
  if (!a.running && a.exitCode != null) parts.push(`exit code ${a.exitCode}`);
  return parts.join(" · ");
}
