// The activity bar, the primary side bar and the right dock. Views come from the registry by id; a
// view not built yet shows a short placeholder, and without an explorer the roots' names show.

import { useEffect, useRef } from "react";
import { CircleUserRound, Settings as Gear, LayoutGrid, Activity } from "lucide-react";
import { sideView } from "../layout/registry";
import { openMenu } from "../ui/menu";
import { chooseSideView, setRightDockWidth, setSidebarWidth, useUi } from "../ui/store";
import { pickAndOpenFolder } from "../workspace/actions";
import { useSessions } from "../workspace/sessions";
import { baseName, useWorkspace } from "../workspace/store";
import { VIEW_ICONS } from "./icons";
import { openSettings } from "./settings_page";

export const ACTIVITY_ITEMS: { id: string; label: string; needsFolder: boolean }[] = [
  { id: "explorer", label: "Explorer", needsFolder: true },
  { id: "search", label: "Search", needsFolder: true },
  { id: "scm", label: "Source Control", needsFolder: true },
  { id: "debug", label: "Run and Debug", needsFolder: true },
  { id: "workspaces", label: "Workspaces", needsFolder: false },
  { id: "team", label: "Team", needsFolder: false },
  { id: "kestravo", label: "KESTRAVO", needsFolder: true },
  { id: "memory", label: "Memory", needsFolder: false },
  { id: "extensions", label: "Extensions", needsFolder: false },
];

const badgeText = (n: number) => (n > 99 ? "99+" : String(n));

export function ActivityBar() {
  const visible = useUi((s) => s.sidebarVisible);
  const current = useUi((s) => s.sidebarView);
  const running = useSessions((s) => s.list.filter((x) => x.running).length);
  return (
    <nav className="activity-bar" aria-label="Activity Bar">
      {ACTIVITY_ITEMS.map((item) => {
        const Icon = VIEW_ICONS[item.id] ?? LayoutGrid;
        const badge = item.id === "workspaces" && running ? badgeText(running) : null;
        return (
          <button
            key={item.id}
            className={`activity-item${visible && current === item.id ? " active" : ""}`}
            aria-label={item.label}
            title={item.label}
            data-view={item.id}
            onClick={() => chooseSideView(item.id)}
          >
            <Icon size={22} strokeWidth={1.5} />
            {badge && <span className="badge">{badge}</span>}
          </button>
        );
      })}
      <span className="spacer" />
      <button
        className="activity-item"
        aria-label="Accounts"
        title="Accounts"
        onClick={(e) => openMenu(e.clientX, e.clientY, [{ label: "No accounts: ZOLTMIRVA needs none here", disabled: true }])}
      >
        <CircleUserRound size={22} strokeWidth={1.5} />
      </button>
      <button
        className="activity-item"
        aria-label="Manage"
        title="Manage"
        onClick={(e) =>
          openMenu(e.clientX, e.clientY, [
            { label: "Settings", run: () => openSettings() },
            { label: "Keyboard Shortcuts", run: () => openSettings("shortcuts") },
            { label: "Extensions", run: () => chooseSideView("extensions") },
          ])
        }
      >
        <Gear size={22} strokeWidth={1.5} />
      </button>
    </nav>
  );
}

function Splitter({ side, onDrag }: { side: "left" | "right"; onDrag(delta: number): void }) {
  const start = useRef<number | null>(null);
  return (
    <div
      className={`splitter splitter-${side}`}
      role="separator"
      aria-orientation="vertical"
      onPointerDown={(e) => {
        start.current = e.clientX;
        (e.target as Element).setPointerCapture(e.pointerId);
      }}
      onPointerMove={(e) => {
        if (start.current === null) return;
        onDrag(e.clientX - start.current);
        start.current = e.clientX;
      }}
      onPointerUp={() => (start.current = null)}
    />
  );
}

function NeedsFolder() {
  return (
    <div className="side-empty">
      <p>Open a folder to browse files, search and use source control.</p>
      <button className="btn primary" onClick={() => void pickAndOpenFolder()}>
        Open Folder…
      </button>
    </div>
  );
}

function RootsList() {
  const roots = useWorkspace((s) => s.roots);
  return (
    <ul className="roots-list" aria-label="Workspace folders">
      {roots.map((r) => (
        <li key={r} className="root-name" title={r}>
          <LayoutGrid size={14} aria-hidden /> {baseName(r)}
        </li>
      ))}
    </ul>
  );
}

export function SideBar() {
  const visible = useUi((s) => s.sidebarVisible);
  const viewId = useUi((s) => s.sidebarView);
  const width = useUi((s) => s.sidebarWidth);
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  if (!visible) return null;
  const item = ACTIVITY_ITEMS.find((i) => i.id === viewId);
  const view = sideView(viewId);
  const title = view?.title ?? item?.label ?? viewId;
  let body;
  if (item?.needsFolder && !hasFolder) body = <NeedsFolder />;
  else if (view) body = <view.component visible />;
  else if (viewId === "explorer") body = <RootsList />;
  else body = <div className="placeholder"><p>{`${title} is not available yet.`}</p></div>;
  return (
    <aside className="side-bar" style={{ width }} aria-label={title} data-side-view={viewId}>
      <div className="view-title">{title.toUpperCase()}</div>
      <div className="side-body">{body}</div>
      <Splitter side="left" onDrag={(d) => setSidebarWidth(useUi.getState().sidebarWidth + d)} />
    </aside>
  );
}

export function RightDock() {
  const shown = useUi((s) => s.rightDockVisible && (!s.windowNarrow || s.rightDockNarrowOpen));
  const width = useUi((s) => s.rightDockWidth);
  const viewId = useUi((s) => s.rightDockView);
  const narrow = useUi((s) => s.windowNarrow);
  useEffect(() => {
    const onResize = () => useUi.setState({ windowNarrow: window.innerWidth < 1200 });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  if (!shown) return null;
  const view = sideView(viewId);
  const title = view?.title ?? (viewId === "activity" ? "Agent Activity" : viewId);
  return (
    <aside className={`right-dock${narrow ? " overlay" : ""}`} style={{ width }} aria-label={title} data-zolt-over-page={narrow ? "" : undefined}>
      <Splitter side="right" onDrag={(d) => setRightDockWidth(useUi.getState().rightDockWidth - d)} />
      <div className="view-title">
        <Activity size={14} aria-hidden /> {title.toUpperCase()}
      </div>
      <div className="side-body">{view ? <view.component visible /> : <div className="placeholder"><p>{`${title} is not available yet.`}</p></div>}</div>
    </aside>
  );
}
