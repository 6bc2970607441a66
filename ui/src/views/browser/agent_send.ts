// Handing what a Browser pane shows to an agent: its page problems as a message, or a picture of the
// page saved in the project's screenshot folder. The agent is the one the pane was opened for, else
// the only open agent pane, else the one the user picks.

import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { queueMessage } from "../../composer/store";
import { dockApi } from "../../layout/dock";
import { notify, pick } from "../../ui/notify";
import { problemsMessage } from "./problems";
import { paneView, updatePane } from "./store";

export interface AgentTag {
  session: string | number;
  name?: string;
}

interface AgentPane {
  paneId: string;
  sessionId: string;
  title: string;
  chat: boolean;
}

function agentPanes(): AgentPane[] {
  const panels = dockApi()?.panels ?? [];
  const found: AgentPane[] = [];
  for (const panel of panels) {
    const params = (panel.params ?? {}) as { kind?: string; sessionId?: number | string | null; view?: string };
    if (panel.api.component !== "session" || params.kind !== "agent" || params.sessionId == null) continue;
    found.push({ paneId: panel.id, sessionId: String(params.sessionId), title: panel.title ?? "Agent", chat: params.view === "chat" });
  }
  return found;
}

async function chooseAgent(tag: AgentTag | null | undefined): Promise<AgentPane | null> {
  const panes = agentPanes();
  if (tag) {
    const own = panes.find((p) => p.sessionId === String(tag.session));
    if (own) return own;
  }
  if (!panes.length) {
    notify("warning", "No agent is open to send this to. Start an agent first.");
    return null;
  }
  if (panes.length === 1) return panes[0];
  return pick(
    "Send to which agent?",
    panes.map((p) => ({ label: p.title, detail: `#${p.sessionId}`, value: p })),
  );
}

async function deliver(agent: AgentPane, text: string): Promise<boolean> {
  try {
    if (agent.chat) {
      await api.chat.agent_chat_send({ id: Number(agent.sessionId), text });
    } else {
      const refused = await queueMessage(agent.paneId, text, false);
      if (refused) throw new Error(refused);
    }
    notify("success", `Sent to ${agent.title}.`);
    return true;
  } catch (error) {
    notify("error", `Could not send to ${agent.title}: ${errorMessage(error)}`);
    return false;
  }
}

export async function sendErrorsToAgent(pane: string, tag: AgentTag | null | undefined): Promise<void> {
  const view = paneView(pane);
  if (!view.problems.items.length) {
    notify("info", "This page reports no problems to send.");
    return;
  }
  const agent = await chooseAgent(tag);
  if (!agent) return;
  if (await deliver(agent, problemsMessage(view.url, view.problems))) updatePane(pane, { fixBy: agent.sessionId, changed: false });
}

export async function sendScreenshotToAgent(pane: string, tag: AgentTag | null | undefined): Promise<void> {
  const agent = await chooseAgent(tag);
  if (!agent) return;
  let path: string;
  try {
    const png = await api.browser.browser_screenshot<string>({ pane });
    path = await api.preview.preview_save_shot<string>({ data: png });
  } catch (error) {
    notify("error", `Could not take a picture of the page: ${errorMessage(error)}`);
    return;
  }
  const url = paneView(pane).url;
  const text = `Here is a screenshot of the page ${url || "in the Browser pane"}: ${path}\nLook at it and tell me what you see, or fix what looks wrong.`;
  if (await deliver(agent, text)) updatePane(pane, { fixBy: agent.sessionId, changed: false });
}
