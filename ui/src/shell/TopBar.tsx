// The top bar: the window's drag region with the logo, the menus, the command center, the layout
// toggles and the window buttons.

import { useEffect, useRef, useState } from "react";
import { Bot, Globe, Minus, PanelBottom, PanelLeft, PanelRight, Square, SquareTerminal, X, Copy, LayoutTemplate } from "lucide-react";
import { invoke } from "../bridge";
import { displayChord } from "../commands/chords";
import { chordOfId, runCommand, useCommandRegistry } from "../commands/registry";
import { openMenu, openMenuBelow, type MenuItem } from "../ui/menu";
import { runCloseFlow } from "../workspace/actions";
import { useWorkspace } from "../workspace/store";
import { layoutItems, MENU_BUILDERS, MENU_NAMES, newAgentItems } from "./menus";
import { newTerminal, openBrowser } from "./panes";
import { panelButton } from "./layout_actions";

const windowOp = (op: string) => invoke(`plugin:window|${op}`, { label: "main" });

function menus(): Record<string, () => MenuItem[]> {
  return MENU_BUILDERS;
}

function agentsButton(): MenuItem[] {
  return newAgentItems();
}

// As many menus as fit; the rest move into "More", all of them into "Application Menu" when none fits.
function MenuBar() {
  useCommandRegistry((s) => s.version);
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
    // The observer's first report comes with the first layout; measuring here at once would force a
    // layout of the whole workbench in the middle of its first mount.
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

function commandCenterTitle(): string {
  return `Search files by name (${displayChord(chordOfId("workbench.action.quickOpen")) || "Ctrl+P"}), > for commands`;
}

export function TopBar() {
  useCommandRegistry((s) => s.version);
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
        <button className="command-center" title={commandCenterTitle()} onClick={() => runCommand("workbench.action.quickOpen")}>
          {name || "ZOLTMIRVA"}
        </button>
      </div>
      <div className="top-actions">
        <button className="icon-btn" title="New Agent" aria-label="New Agent" onClick={(e) => openMenu(e.clientX, e.clientY, agentsButton())}>
          <Bot size={16} />
        </button>
        <button className="icon-btn" title="New Terminal" aria-label="New Terminal" onClick={() => newTerminal()}>
          <SquareTerminal size={16} />
        </button>
        <button className="icon-btn" title="New Browser" aria-label="New Browser" onClick={() => openBrowser()}>
          <Globe size={16} />
        </button>
        <button className="icon-btn" title="Toggle Primary Side Bar" aria-label="Toggle Primary Side Bar" onClick={() => runCommand("workbench.action.toggleSidebarVisibility")}>
          <PanelLeft size={16} />
        </button>
        <button className="icon-btn" title="Toggle Panel" aria-label="Toggle Panel" onClick={panelButton}>
          <PanelBottom size={16} />
        </button>
        <button className="icon-btn" title="Toggle Secondary Side Bar" aria-label="Toggle Secondary Side Bar" onClick={() => runCommand("zolt.rightDock.toggle")}>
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
