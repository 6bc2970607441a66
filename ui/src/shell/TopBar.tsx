// The top bar: the window's drag region with the logo, the menus, the command center, the layout
// toggles and the window buttons.

import { useEffect, useState } from "react";
import { Bot, Globe, Minus, PanelBottom, PanelLeft, PanelRight, Square, SquareTerminal, X, Copy, LayoutTemplate } from "lucide-react";
import { invoke } from "../bridge";
import { hasClosedPanes, tidyLayout, toggleMaximize, focusAdjacentGroup } from "../layout/dock";
import { openMenu, openMenuBelow, type MenuItem } from "../ui/menu";
import { notify, pick } from "../ui/notify";
import { useUi, UI_DEFAULTS } from "../ui/store";
import { closeWorkspace, discardSavedLayout, hasKeptBrokenLayout, manageTrust, pickAndOpenFolder, runCloseFlow } from "../workspace/actions";
import { useWorkspace } from "../workspace/store";
import { closeActivePane, newTerminal, openBrowser, reopenClosedPane, splitActive } from "./panes";
import { openSettings } from "./settings_page";

const windowOp = (op: string) => invoke(`plugin:window|${op}`, { label: "main" });

export function resetLayout(): void {
  useUi.setState({ ...UI_DEFAULTS });
  tidyLayout();
}

function layoutItems(): MenuItem[] {
  const ui = useUi.getState();
  return [
    { label: "Primary Side Bar", checked: ui.sidebarVisible, run: () => useUi.setState((s) => ({ sidebarVisible: !s.sidebarVisible })) },
    { label: "Secondary Side Bar", checked: ui.rightDockVisible, run: () => useUi.setState((s) => ({ rightDockVisible: !s.rightDockVisible, rightDockNarrowOpen: !s.rightDockVisible })) },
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
      <nav className="menu-bar" aria-label="Application Menu">
        {Object.entries(menus()).map(([label, build]) => (
          <button key={label} className="menu-title" onClick={(e) => openMenuBelow(e.currentTarget, menus()[label]())}>
            {label}
          </button>
        ))}
      </nav>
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
        <button className="icon-btn" title="Toggle Panel" aria-label="Toggle Panel" onClick={() => newTerminal("panel")}>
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
