// The activity bar, the primary side bar and the right dock. Views come from the registry by id; a
// view not built yet shows a short placeholder, and without an explorer the roots' names show.

import { useEffect, useRef, useState } from "react";
import { CircleUserRound, Settings as Gear, LayoutGrid, Activity } from "lucide-react";
import { sideView, useRegistry } from "../layout/registry";
import { create } from "zustand";
import { api } from "../api";
import { openMenu, type MenuItem } from "../ui/menu";
import { useGitStatus } from "./git_status";
import { chooseSideView, setRightDockWidth, setSidebarWidth, useUi } from "../ui/store";
import { pickAndOpenFolder } from "../workspace/actions";
import { useSessions } from "../workspace/sessions";
import { baseName, useWorkspace } from "../workspace/store";
import { VIEW_ICONS } from "./icons";
import { openSettings } from "./settings_page";
import { themesMenu } from "./themes_menu";
import { updateMenuItems } from "./updates";
import { openPalette } from "../palette/state";
import { accountItems, NO_ACCOUNTS } from "../agents/accounts";
import { useEngines } from "../agents/engines";
import { allActivityExtras, useActivityExtras, type ActivityExtra } from "../layout/activity_items";
import { githubAccountItems } from "../github/accounts";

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

const HIDDEN_PREF = "activityBar.hidden";

export const useActivityPrefs = create<{ hidden: string[] }>(() => ({ hidden: [] }));

export async function loadActivityPrefs(): Promise<void> {
  const value = await api.prefs.prefs_get({ key: HIDDEN_PREF }).catch(() => null);
  if (Array.isArray(value)) useActivityPrefs.setState({ hidden: value.filter((v): v is string => typeof v === "string") });
}

function setHidden(hidden: string[]): void {
  useActivityPrefs.setState({ hidden });
  void api.prefs.prefs_set({ key: HIDDEN_PREF, value: hidden }).catch(() => {});
}

function activityMenu(e: React.MouseEvent) {
  e.preventDefault();
  openMenu(e.clientX, e.clientY, activityMenuItems());
}

// The activity bar's own menu, opened from the command palette: beside the bar.
export function openActivityMenu(): void {
  const bar = document.querySelector(".activity-bar");
  const r = bar?.getBoundingClientRect();
  openMenu(r ? r.right : 48, r ? r.top + 8 : 48, activityMenuItems());
}

function activityMenuItems(): MenuItem[] {
  const hidden = useActivityPrefs.getState().hidden;
  const extras = allActivityExtras(useActivityExtras.getState().bySource);
  const items: MenuItem[] = [...ACTIVITY_ITEMS, ...extras].map((item) => ({
    label: item.label,
    checked: !hidden.includes(item.id),
    run: () => setHidden(hidden.includes(item.id) ? hidden.filter((h) => h !== item.id) : [...hidden, item.id]),
  }));
  if (hidden.length) items.push({}, { label: "Show All Icons", run: () => setHidden([]) });
  return items;
}

export function ActivityBar() {
  const visible = useUi((s) => s.sidebarVisible);
  const current = useUi((s) => s.sidebarView);
  const running = useSessions((s) => s.list.filter((x) => x.running).length);
  const changed = useGitStatus((s) => s.repos.reduce((n, r) => n + (r.files?.length ?? 0), 0));
  const hidden = useActivityPrefs((s) => s.hidden);
  const extras = allActivityExtras(useActivityExtras((s) => s.bySource));
  return (
    <nav className="activity-bar" aria-label="Activity Bar" onContextMenu={activityMenu}>
      {ACTIVITY_ITEMS.filter((item) => !hidden.includes(item.id)).map((item) => {
        const Icon = VIEW_ICONS[item.id] ?? LayoutGrid;
        const count = item.id === "workspaces" ? running : item.id === "scm" ? changed : 0;
        const badge = count ? badgeText(count) : null;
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
      {extras
        .filter((item) => !hidden.includes(item.id))
        .map((item) => (
          <ExtraActivityItem key={item.id} item={item} active={visible && current === item.id} />
        ))}
      <span className="spacer" />
      <button
        className="activity-item"
        aria-label="Accounts"
        title="Accounts"
        onClick={(e) => {
          const items = [...githubAccountItems(), ...accountItems(useEngines.getState().list)];
          openMenu(e.clientX, e.clientY, items.length ? items : [{ label: NO_ACCOUNTS, disabled: true }]);
        }}
      >
        <CircleUserRound size={22} strokeWidth={1.5} />
      </button>
      <button
        className="activity-item"
        aria-label="Manage"
        title="Manage"
        onClick={(e) =>
          openMenu(e.clientX, e.clientY, [
            { label: "Command Palette…", run: () => openPalette(">") },
            { label: "Settings", run: () => openSettings() },
            { label: "Extensions", run: () => chooseSideView("extensions") },
            { label: "Keyboard Shortcuts", run: () => openSettings("shortcuts") },
            {},
            themesMenu(),
            ...updateMenuItems(),
          ])
        }
      >
        <Gear size={22} strokeWidth={1.5} />
      </button>
    </nav>
  );
}

function ExtraActivityItem({ item, active }: { item: ActivityExtra; active: boolean }) {
  return (
    <button
      className={`activity-item${active ? " active" : ""}`}
      aria-label={item.label}
      title={item.label}
      data-view={item.id}
      onClick={() => chooseSideView(item.id)}
    >
      {item.iconUrl ? <img src={item.iconUrl} alt="" width={22} height={22} /> : <LayoutGrid size={22} strokeWidth={1.5} />}
    </button>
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

// Registered views stay mounted once shown, so that a search or a scroll position survives switching.
function MountedViews({ current, shown, hasFolder }: { current: string; shown: boolean; hasFolder: boolean }) {
  const [mounted, setMounted] = useState<string[]>([]);
  // A view registered after the start (all but the first screen's) is mounted once it is there.
  const registered = useRegistry((s) => s.version);
  useEffect(() => {
    if (shown && sideView(current) && !mounted.includes(current)) setMounted((m) => [...m, current]);
  }, [current, shown, registered]);
  return (
    <>
      {mounted.map((id) => {
        const view = sideView(id)!;
        const needsFolder = ACTIVITY_ITEMS.find((i) => i.id === id)?.needsFolder ?? false;
        const visible = shown && id === current && (hasFolder || !needsFolder);
        return (
          <div key={id} className="side-view" style={visible ? undefined : { display: "none" }}>
            <view.component visible={visible} />
          </div>
        );
      })}
    </>
  );
}

export function SideBar() {
  const visible = useUi((s) => s.sidebarVisible);
  const viewId = useUi((s) => s.sidebarView);
  const width = useUi((s) => s.sidebarWidth);
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  // Views that register later (after the start) are drawn when they do.
  useRegistry((s) => s.version);
  const item = ACTIVITY_ITEMS.find((i) => i.id === viewId);
  const view = sideView(viewId);
  const title = view?.title ?? item?.label ?? viewId;
  let body = null;
  if (item?.needsFolder && !hasFolder) body = <NeedsFolder />;
  else if (view) body = null;
  else if (viewId === "explorer") body = <RootsList />;
  else body = <div className="placeholder"><p>{`${title} is not available yet.`}</p></div>;
  return (
    <aside className="side-bar" style={visible ? { width } : { display: "none" }} aria-label={title} data-side-view={viewId}>
      {/* A registered view draws its own title row with its actions. */}
      {(!view || (item?.needsFolder && !hasFolder)) && <div className="view-title">{title.toUpperCase()}</div>}
      <div className="side-body">
        {body}
        <MountedViews current={viewId} shown={visible} hasFolder={hasFolder} />
      </div>
      <Splitter side="left" onDrag={(d) => setSidebarWidth(useUi.getState().sidebarWidth + d)} />
    </aside>
  );
}

export function RightDock() {
  const shown = useUi((s) => s.rightDockVisible && (!s.windowNarrow || s.rightDockNarrowOpen));
  const width = useUi((s) => s.rightDockWidth);
  const viewId = useUi((s) => s.rightDockView);
  const narrow = useUi((s) => s.windowNarrow);
  // Views that register later (after the start) are drawn when they do.
  useRegistry((s) => s.version);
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
