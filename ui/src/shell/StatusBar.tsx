// The status bar, left to right: the launcher, the branch, problems, sessions; debugging, running tasks,
// extensions' items, the active editor's items; machine load, updates, zoom, the stream-mode and
// auto-save switches, dictation and the notifications bell. Views add their items at named places.

import { usableZoom, zoomPercent } from "../commands/zoom";
import { useEffect, useRef, useState } from "react";
import { runUpdateAction, updateStatusText, useUpdates } from "./updates";
import { Bell, GitBranch, Rocket } from "lucide-react";
import { branchText, useGitStatus } from "./git_status";
import { api } from "../api";
import { statusItemsAt, useRegistry, type StatusPlace } from "../layout/registry";
import { getSetting, setSetting, useSetting } from "../settings/effective";
import { openMenu } from "../ui/menu";
import { useUi } from "../ui/store";
import { useSessions } from "../workspace/sessions";
import { openLauncher } from "../agents/launch";
import { TasksStatusItem } from "./TasksStatusItem";

const itemsAt = (place: StatusPlace) => statusItemsAt(place).map((item) => <item.component key={item.id} />);

interface Stats {
  cpuPercent?: number;
  memUsedBytes?: number;
  memTotalBytes?: number;
  appMemBytes?: number;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
const gib = (b?: number) => (b ? `${(b / 2 ** 30).toFixed(1)} GB` : "");
const mib = (b?: number) => (b ? `${Math.round(b / 2 ** 20)} MB` : "");

export function sessionsStatusText(list: { running: boolean; agentId?: string | null; transport?: string }[]): string | null {
  const running = list.filter((s) => s.running);
  if (!running.length) return null;
  const agents = running.filter((s) => s.agentId || s.transport === "chat").length;
  const terminals = running.length - agents;
  const parts = [];
  if (agents) parts.push(plural(agents, "agent", "agents"));
  if (terminals) parts.push(plural(terminals, "terminal", "terminals"));
  return `Sessions: ${parts.join(", ")} running`;
}

export function StatusBar() {
  // Views that register later (after the start) are drawn when they do.
  useRegistry((s) => s.version);
  // The text alone: the one-second poll changes the list's output times while a terminal prints, and
  // the whole bar need not render again for that.
  const sessionsText = useSessions((s) => sessionsStatusText(s.list));
  const zoom = usableZoom(useSetting<number>("window.zoomLevel"));
  const autoSave = useSetting<string>("files.autoSave");
  const streamMode = useSetting<boolean>("stream.hideWork") === true;
  const unread = useUi((s) => s.unread);
  const updateText = updateStatusText(useUpdates((s) => s.status));
  const [stats, setStats] = useState<Stats | null>(null);
  const [wide, setWide] = useState(true);
  const bar = useRef<HTMLElement>(null);
  useEffect(() => {
    let last = "";
    const poll = () =>
      void api.system.system_stats<Stats>().then(
        (s) => {
          const text = JSON.stringify(s);
          if (text !== last) {
            last = text;
            setStats(s);
          }
        },
        () => {},
      );
    poll();
    const timer = setInterval(poll, 3000);
    const observer = new ResizeObserver(() => setWide((bar.current?.clientWidth ?? 0) >= 1000));
    if (bar.current) observer.observe(bar.current);
    return () => {
      clearInterval(timer);
      observer.disconnect();
    };
  }, []);
  const repo = useGitStatus((s) => s.repos[0]);
  const bell = (e: React.MouseEvent) => {
    useUi.setState({ unread: 0 });
    const list = useUi.getState().notifications.slice(0, 15);
    openMenu(
      e.clientX,
      e.clientY - 8,
      list.length
        ? list.map((n) => ({ label: n.message.length > 90 ? n.message.slice(0, 89) + "…" : n.message, detail: new Date(n.timeMs).toLocaleTimeString() }))
        : [{ label: "No notifications", disabled: true }],
    );
  };
  return (
    <footer className="status-bar" ref={bar}>
      <button className="status-item" title="Launch agents" aria-label="Launch agents" data-action="open-launcher" onClick={() => openLauncher()}>
        <Rocket size={13} />
      </button>
      {repo && (
        <button className="status-item" title="Source Control" onClick={() => useUi.setState({ sidebarVisible: true, sidebarView: "scm" })}>
          <GitBranch size={13} />
          {`${branchText(repo)}${repo.files?.length ? "*" : ""}`}
        </button>
      )}
      {repo && (repo.behind > 0 || repo.ahead > 0) && <span className="status-item">{`${repo.behind}↓ ${repo.ahead}↑`}</span>}
      {itemsAt("problems")}
      {sessionsText && (
        <button className="status-item" data-status="sessions" onClick={() => useUi.setState({ sidebarVisible: true, sidebarView: "workspaces" })}>
          {sessionsText}
        </button>
      )}
      <span className="spacer" />
      {itemsAt("debugging")}
      <TasksStatusItem />
      {itemsAt("extensions")}
      {itemsAt("editor")}
      {wide && stats && (
        <span className="status-item" data-status="machine" title="Machine CPU and memory, and ZOLTMIRVA's own memory">
          {`CPU ${Math.round(stats.cpuPercent ?? 0)}%  ·  ${gib(stats.memUsedBytes)} / ${gib(stats.memTotalBytes)}  ·  ZOLTMIRVA ${mib(stats.appMemBytes)}`}
        </span>
      )}
      {updateText && (
        <button className="status-item" data-action="update" onClick={runUpdateAction}>
          {updateText}
        </button>
      )}
      {zoom !== 0 && (
        <button className="status-item" title="Reset zoom" onClick={() => void setSetting("user", "window.zoomLevel", undefined)}>
          {`${zoomPercent(zoom)}%`}
        </button>
      )}
      <button
        className="status-item"
        data-status="stream-mode"
        aria-pressed={streamMode}
        title="Stream mode covers agent terminals while they work, for sharing the screen"
        onClick={() => void setSetting("user", "stream.hideWork", !streamMode)}
      >
        {streamMode ? "Stream Mode: On" : "Stream Mode: Off"}
      </button>
      <button
        className="status-item"
        data-status="auto-save"
        title="Auto save"
        onClick={() => void setSetting("user", "files.autoSave", getSetting<string>("files.autoSave") === "off" ? "afterDelay" : "off")}
      >
        {autoSave === "off" ? "Auto Save: Off" : "Auto Save: On"}
      </button>
      {itemsAt("dictation")}
      <button className="status-item" aria-label={`Notifications${unread ? ` (${unread} unread)` : ""}`} title="Notifications" onClick={bell}>
        <Bell size={13} />
        {unread > 0 && <span className="status-count">{unread > 99 ? "99+" : unread}</span>}
      </button>
    </footer>
  );
}
