// The Browser pane's commands for the palette, chords and voice: reload, back and forward, the page's
// problems or a picture of it to an agent, and the switch that lets agents use the browser or not.

import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { Command } from "../../commands/registry";
import { dockApi, findPanel } from "../../layout/dock";
import { setSetting, useSettingsStore } from "../../settings/effective";
import { notify } from "../../ui/notify";
import { sendErrorsToAgent, sendScreenshotToAgent, type AgentTag } from "./agent_send";
import { BROWSER_PANE } from "./events";
import { paneView } from "./store";

// The pane the commands act on: the active pane when it is a Browser pane, else the only one open.
export function targetBrowserPane(active: { id: string; type: string } | null, browserPanes: readonly string[]): string | null {
  if (active && active.type === BROWSER_PANE) return active.id;
  return browserPanes.length === 1 ? browserPanes[0] : null;
}

function browserPane(): string | null {
  const dock = dockApi();
  if (!dock) return null;
  const active = dock.activePanel;
  const panes = dock.panels.filter((p) => p.api.component === BROWSER_PANE).map((p) => p.id);
  return targetBrowserPane(active ? { id: active.id, type: active.api.component } : null, panes);
}

function agentTag(pane: string): AgentTag | null {
  const params = findPanel(pane)?.params as { agent?: AgentTag | null } | undefined;
  return params?.agent ?? null;
}

function go(action: "reload" | "back" | "forward"): () => Promise<void> {
  return async () => {
    const pane = browserPane();
    if (!pane) return;
    try {
      await api.browser.browser_go({ pane, action });
    } catch (error) {
      throw new Error(`The page could not ${action === "reload" ? "reload" : `go ${action}`}: ${errorMessage(error)}`);
    }
  };
}

// Only the user's own value counts: the agents' browser tools read the user scope alone.
export const AGENT_CONTROL = "browser.agentControl";
export const agentsMayUseBrowser = (user: Record<string, unknown>): boolean => user[AGENT_CONTROL] !== false;

async function setAgentControl(on: boolean): Promise<void> {
  if (!(await setSetting("user", AGENT_CONTROL, on))) return;
  notify(
    "info",
    on ? "Agents may use the Browser panes again." : "Agents no longer use the Browser panes: their browser tools answer that you turned them off.",
  );
}

const hasBrowser = () => browserPane() !== null;
const mayUse = () => agentsMayUseBrowser(useSettingsStore.getState().user);

export function browserCommands(): Command[] {
  return [
    { id: "zolt.browser.reload", title: "Reload Page", category: "Browser", when: hasBrowser, run: go("reload") },
    { id: "zolt.browser.back", title: "Go Back", category: "Browser", when: () => paneView(browserPane() ?? "").back, run: go("back") },
    { id: "zolt.browser.forward", title: "Go Forward", category: "Browser", when: () => paneView(browserPane() ?? "").forward, run: go("forward") },
    {
      id: "zolt.browser.sendErrors",
      title: "Send Errors to Agent",
      category: "Browser",
      when: () => paneView(browserPane() ?? "").problems.items.length > 0,
      run: () => {
        const pane = browserPane();
        return pane ? sendErrorsToAgent(pane, agentTag(pane)) : undefined;
      },
    },
    {
      id: "zolt.browser.sendScreenshot",
      title: "Send Screenshot to Agent",
      category: "Browser",
      when: hasBrowser,
      run: () => {
        const pane = browserPane();
        return pane ? sendScreenshotToAgent(pane, agentTag(pane)) : undefined;
      },
    },
    { id: "zolt.browser.agentsOff", title: "Stop Agents Using the Browser", category: "Agents", when: mayUse, run: () => setAgentControl(false) },
    { id: "zolt.browser.agentsOn", title: "Let Agents Use the Browser", category: "Agents", when: () => !mayUse(), run: () => setAgentControl(true) },
  ];
}
