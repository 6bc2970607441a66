// The top bar: the window's drag region with the logo, the menus, the command center, the layout
// toggles and the window buttons.

import { useEffect, useRef, useState } from "react";
import { Bot, Globe, Minus, PanelBottom, PanelLeft, PanelRight, Square, SquareTerminal, X, Copy, LayoutTemplate } from "lucide-react";
import { invoke } from "../bridge";
import {
  dockApi,
  focusAdjacentGroup,
  hasClosedPanes,
  hidePanel,
  resetPanelHeight,
  tidyLayout,
  toggleMaximize,
  togglePanel,
  useDock,
} from "../layout/dock";
import { openMenu, openMenuBelow, type MenuItem } from "../ui/menu";
import { notify, pick } from "../ui/notify";
import { useUi, UI_DEFAULTS } from "../ui/store";
import { closeWorkspace, discardSavedLayout, hasKeptBrokenLayout, manageTrust, pickAndOpenFolder, runCloseFlow } from "../workspace/actions";
import { useWorkspace } from "../workspace/store";
import { closeActivePane, newTerminal, openBrowser, reopenClosedPane, splitActive } from "./panes";
import { openSettings } from "./settings_page";

const windowOp = (op: string) => invoke(`plugin:window|${op}`, { label: "main" });

// Side bars back to their defaults, no maximised group, the bottom panel hidden at its default height,
// and the grid tidied.
export function resetLayout(): void {
  useUi.setState({ ...UI_DEFAULTS });
  if (dockApi()?.hasMaximizedGroup()) toggleMaximize();
  hidePanel();
  resetPanelHeight();
  tidyLayout();
}

function panelButton(): void {
  if (useDock.getState().panelShown || dockApi()?.getEdgeGroup("bottom")) togglePanel();
  else newTerminal("panel");
}

function layoutItems(): MenuItem[] {
  const ui = useUi.getState();
  return [
    { label: "Primary Side Bar", checked: ui.sidebarVisible, run: () => useUi.setState((s) => ({ sidebarVisible: !s.sidebarVisible })) },
    { label: "Secondary Side Bar", checked: ui.rightDockVisible, run: () => useUi.setState((s) => ({ rightDockVisible: !s.rightDockVisible, rightDockNarrowOpen: !s.rightDockVisible })) },
    {},
    { label: "Panel", checked: useDock.getState().panelShown, run: panelButton },
    {},
    { label: "Tidy Layout", run: () => tidyLayout() },
    { label: "Maximize or Restore Pane", run: () => toggleMaximize() },
    { label: "Split Right", run: () => splitActive("right") },
    { label: "Split Down", run: () => splitActive("below") },
    { label: "Focus Next Pane", run: () => focusAdjacentGroup(1) },
    { label: "Focus Previous Pane", run: () => focusAdjacentGroup(-1) },
    { label: "Reopen Closed Pane", disabled: !hasClosedPanes(), run: () => reopenClosedPane() },
    {},
    { label: "Reset Layout", run: resetLayout },
    { label: "Discard Saved Layout", disabled: !hasKeptBrokenLayout(), run: () => void discardSavedLayout() },
  ];
}

function menus(): Record<string, () => MenuItem[]> {
  const hasFolder = useWorkspace.getState().roots.length > 0;
  return {
    File: () => [
      { label: "New Terminal", run: () => newTerminal() },
      { label: "Open Folder…", run: () => void pickAndOpenFolder() },
      { label: "Close Folder", disabled: !hasFolder, run: () => void closeWorkspace() },
      {},
      { label: "Settings", run: () => openSettings() },
      { label: "Workspace: Manage Trust", disabled: !hasFolder, run: () => void manageTrust() },
      {},
      { label: "Close Pane", run: () => void closeActivePane() },
      { label: "Reload Window", run: () => location.reload() },
      { label: "Exit", run: () => void windowOp("close") },
    ],
    Edit: () => [{ label: "Nothing to edit here yet", disabled: true }],
    Selection: () => [{ label: "Nothing to select here yet", disabled: true }],
    View: () => [
      { label: "Explorer", run: () => useUi.setState({ sidebarVisible: true, sidebarView: "explorer" }) },
      { label: "Search", run: () => useUi.setState({ sidebarVisible: true, sidebarView: "search" }) },
      { label: "Source Control", run: () => useUi.setState({ sidebarVisible: true, sidebarView: "scm" }) },
      { label: "Extensions", run: () => useUi.setState({ sidebarVisible: true, sidebarView: "extensions" }) },
      {},
      ...layoutItems(),
    ],
    Go: () => [
      { label: "Next Pane", run: () => focusAdjacentGroup(1) },
      { label: "Previous Pane", run: () => focusAdjacentGroup(-1) },
    ],
    Run: () => [{ label: "No debuggers are installed", disabled: true }],
    Agents: () => [{ label: "New Agent…", run: () => notify("info", "Agents are not available yet.") }],
    Terminal: () => [
      { label: "New Terminal", run: () => newTerminal() },
      { label: "New Terminal in the Panel", run: () => newTerminal("panel") },
    ],
    Help: () => [{ label: "About ZOLTMIRVA", run: () => void about() }],
  };
}

async function about(): Promise<void> {
  const version = await invoke<string>("plugin:app|version").catch(() => "");
  notify("info", `ZOLTMIRVA ${version}`.trim());
}

async function commandCenter(): Promise<void> {
  const entries: { label: string; run(): void }[] = [];
  const add = (label: string, items: MenuItem[]) => {
    for (const i of items) if (i.label && i.run && !i.disabled) entries.push({ label: `${label}: ${i.label}`, run: i.run });
  };
  for (const [name, build] of Object.entries(menus())) add(name, build());
  const chosen = await pick("Command", entries.map((e) => ({ label: e.label, value: e })));
  chosen?.run();
}

const MENU_NAMES = ["File", "Edit", "Selection", "View", "Go", "Run", "Agents", "Terminal", "Help"];

// As many menus as fit; the rest move into "More", all of them into "Application Menu" when none fits.
function MenuBar() {
  const measure = useRef<HTMLDivElement>(null);
  const [fit, setFit] = useState(MENU_NAMES.length);
  useEffect(() => {
    const bar = measure.current?.closest(".top-bar") as HTMLElement | null;
    if (!bar) return;
    const compute = () => {
      const widths = [...(measure.current?.children ?? [])].map((c) => (c as HTMLElement).offsetWidth);
      const others = [...bar.children]
        .filter((c) => !c.classList.contains("menu-bar") && !c.classList.contains("top-middle"))
        .reduce((n, c) => n + c.getBoundingClientRect().width, 0);
      const room = bar.clientWidth - others - 260;
      const total = widths.reduce((a, b) => a + b, 0);
      if (total <= room) return setFit(MENU_NAMES.length);
      let used = 60;
      let count = 0;
      while (count < widths.length && used + widths[count] <= room) used += widths[count++];
      setFit(count);
    };
    compute();
    const observer = new ResizeObserver(compute);
    observer.observe(bar);
    return () => observer.disconnect();
  }, []);
  const shown = MENU_NAMES.slice(0, fit);
  const rest = MENU_NAMES.slice(fit);
  const restItems = (): MenuItem[] => rest.map((name) => ({ label: name, submenu: menus()[name]() }));
  return (
    <nav className="menu-bar" aria-label="Application Menu">
      <div ref={measure} className="menu-measure" aria-hidden>
        {MENU_NAMES.map((name) => (
          <span key={name} className="menu-title">
            {name}
          </span>
        ))}
      </div>
      {shown.map((label) => (
        <button key={label} className="menu-title" onClick={(e) => openMenuBelow(e.currentTarget, menus()[label]())}>
          {label}
        </button>
      ))}
      {rest.length > 0 && (
        <button
          className="menu-title"
          aria-label={shown.length ? "More" : "Application Menu"}
          title={shown.length ? "More" : "Application Menu"}
          onClick={(e) => openMenuBelow(e.currentTarget, restItems())}
        >
          {shown.length ? "More" : "☰"}
        </button>
      )}
    </nav>
  );
}

export function TopBar() {
  const [maximised, setMaximised] = useState(false);
  const name = useWorkspace((s) => s.name);
  useEffect(() => {
    const read = () => void invoke<boolean>("plugin:window|is_maximized", { label: "main" }).then(setMaximised, () => {});
    read();
    window.addEventListener("resize", read);
    return () => window.removeEventListener("resize", read);
  }, []);
  const drag = (e: React.MouseEvent) => {
    if (e.button === 0 && e.target === e.currentTarget) void windowOp("start_dragging");
  };
  return (
    <header className="top-bar" onMouseDown={drag} onDoubleClick={(e) => e.target === e.currentTarget && void windowOp("toggle_maximize")}>
      <svg className="top-logo" width="18" height="18" viewBox="0 0 32 32" aria-hidden>
        <rect x="2" y="2" width="28" height="28" rx="7" fill="var(--accent)" />
        <path d="M10 10h12L10 22h12" stroke="#fff" strokeWidth="3" fill="none" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
      <MenuBar />
      <div className="top-middle" onMouseDown={drag}>
        <button className="command-center" title="Search files by name (Ctrl+P), > for commands" onClick={() => void commandCenter()}>
          {name || "ZOLTMIRVA"}
        </button>
      </div>
      <div className="top-actions">
        <button className="icon-btn" title="New Agent" aria-label="New Agent" onClick={(e) => openMenu(e.clientX, e.clientY, menus().Agents())}>
          <Bot size={16} />
        </button>
        <button className="icon-btn" title="New Terminal" aria-label="New Terminal" onClick={() => newTerminal()}>
          <SquareTerminal size={16} />
        </button>
        <button className="icon-btn" title="New Browser" aria-label="New Browser" onClick={() => openBrowser()}>
          <Globe size={16} />
        </button>
        <button className="icon-btn" title="Toggle Primary Side Bar" aria-label="Toggle Primary Side Bar" onClick={() => useUi.setState((s) => ({ sidebarVisible: !s.sidebarVisible }))}>
          <PanelLeft size={16} />
        </button>
        <button className="icon-btn" title="Toggle Panel" aria-label="Toggle Panel" onClick={panelButton}>
          <PanelBottom size={16} />
        </button>
        <button className="icon-btn" title="Toggle Secondary Side Bar" aria-label="Toggle Secondary Side Bar" onClick={() => useUi.setState((s) => ({ rightDockVisible: !s.rightDockVisible, rightDockNarrowOpen: !s.rightDockNarrowOpen }))}>
          <PanelRight size={16} />
        </button>
        <button className="icon-btn" title="Customize Layout" aria-label="Customize Layout" onClick={(e) => openMenuBelow(e.currentTarget, layoutItems())}>
          <LayoutTemplate size={16} />
        </button>
      </div>
      <div className="window-buttons">
        <button aria-label="Minimize" title="Minimize" onClick={() => void windowOp("minimize")}>
          <Minus size={16} />
        </button>
        <button aria-label={maximised ? "Restore Down" : "Maximize"} title={maximised ? "Restore Down" : "Maximize"} onClick={() => void windowOp("toggle_maximize")}>
          {maximised ? <Copy size={14} /> : <Square size={14} />}
        </button>
        <button aria-label="Close" title="Close" className="close" onClick={() => void runCloseFlowFromButton()}>
          <X size={16} />
        </button>
      </div>
    </header>
  );
}

// The Close button raises the window's close request, which comes back to the page's close flow;
// should the request not reach the page, the flow runs directly.
async function runCloseFlowFromButton(): Promise<void> {
  await windowOp("close").catch(() => runCloseFlow());
}
