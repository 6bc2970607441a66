// The commands that act on the active agent pane through what its view registered: the model, effort
// and mode pickers, the BRINDAXEL switch, attaching recent files and PDFs, starting ended agents
// again, and the two display switches of agent panes (chat focus view, stream mode).

import { api, type RecentFile } from "../api";
import { errorMessage } from "../bridge";
import { registerCommands, type Command } from "../commands/registry";
import { dockApi } from "../layout/dock";
import { pickInPalette } from "../palette/state";
import { getSetting, setSetting } from "../settings/effective";
import { notify, prompt } from "../ui/notify";
import { EFFORTS, MODES } from "../views/chat/choices";
import { openPdf } from "../views/editor/open_pdfs";
import { agentPaneExtras, isAgentPane, targetAgentPane, type AgentControls, type AgentPaneExtras } from "./pane_actions";
import { choiceItems, latestDownload, latestScreenshot, modelItems, OTHER_MODEL, parsePageList } from "./pane_choices";

function agentPaneIds(): string[] {
  return (dockApi()?.panels ?? []).map((p) => p.id).filter(isAgentPane);
}

// The active pane when it is an agent's, else the only agent pane open.
function targetPane(): string | null {
  return targetAgentPane(dockApi()?.activePanel?.id ?? null, agentPaneIds());
}

function extras(): AgentPaneExtras {
  return agentPaneExtras(targetPane());
}

function controls(): AgentControls | null {
  const c = extras().controls;
  return c && c.canControl() ? c : null;
}

async function switchModel(): Promise<void> {
  const c = controls();
  if (!c) return;
  let chosen = await pickInPalette("Switch Model", modelItems(c.model(), c.models()));
  if (chosen === OTHER_MODEL) chosen = await prompt("Switch Model", c.model(), "The model's name as the agent knows it.", "Model");
  if (chosen === null) return;
  const model = chosen.trim();
  if (model !== c.model()) c.setModel(model || null);
}

async function changeEffort(): Promise<void> {
  const c = controls();
  if (!c) return;
  const chosen = await pickInPalette("Change Reasoning Effort", choiceItems(c.effort(), "Default effort", (c.efforts?.() ?? EFFORTS).map((e) => ({ value: e, label: `${e} effort` }))));
  if (chosen !== null && chosen !== c.effort()) c.setEffort(chosen || null);
}

async function changeMode(): Promise<void> {
  const c = controls();
  if (!c) return;
  const chosen = await pickInPalette("Change Mode", choiceItems(c.mode(), "Default mode", c.modes?.() ?? MODES));
  if (chosen !== null && chosen !== c.mode()) c.setMode(chosen || null);
}

async function attachRecent(choose: (files: RecentFile[]) => Promise<RecentFile | null> | RecentFile | null, none: string): Promise<void> {
  const attach = extras().attachPath;
  if (!attach) return;
  let files: RecentFile[];
  try {
    const answer = await api.chatFiles.chat_recent_files({ limit: 200 });
    files = Array.isArray(answer) ? answer : [];
  } catch (error) {
    notify("error", `Could not read the recent files: ${errorMessage(error)}`);
    return;
  }
  const file = await choose(files);
  if (file === null) {
    if (none) notify("info", none);
    return;
  }
  await attach(file.path);
}

function pickRecent(files: RecentFile[]): Promise<RecentFile | null> {
  if (!files.length) return Promise.resolve(null);
  return pickInPalette(
    "Attach Recent File",
    files.slice(0, 50).map((f) => ({ label: f.name, description: f.folder, detail: f.path, value: f })),
  );
}

// The PDF of the active editor pane while its viewer shows it.
function activePdf(): string | null {
  const panel = dockApi()?.activePanel;
  if (!panel || panel.api.component !== "editor") return null;
  const path = (panel.params as { path?: unknown } | undefined)?.path;
  return typeof path === "string" && openPdf(path) ? path : null;
}

// The agent a PDF goes to: the only agent pane that takes files, else the one the user picks.
async function pdfReceiver(): Promise<AgentPaneExtras | null> {
  const panes = agentPaneIds().filter((id) => agentPaneExtras(id).attachPath);
  if (panes.length === 0) {
    notify("info", "Open an agent in chat view to send it the PDF.");
    return null;
  }
  if (panes.length === 1) return agentPaneExtras(panes[0]);
  const chosen = await pickInPalette(
    "Send to Agent",
    panes.map((id) => ({ label: dockApi()?.getPanel(id)?.title ?? id, value: id })),
  );
  return chosen ? agentPaneExtras(chosen) : null;
}

async function sendPdf(): Promise<void> {
  const path = activePdf();
  if (!path) return;
  const receiver = await pdfReceiver();
  if (!receiver?.attachPath) return;
  await receiver.attachPath(path);
  notify("info", "The PDF is attached to the agent's message: add what to do with it and send.");
}

async function sendPages(): Promise<void> {
  const path = activePdf();
  const pdf = path ? openPdf(path) : undefined;
  if (!path || !pdf) return;
  const count = pdf.pageCount;
  const text = await prompt("Send Pages to Agent", count === 1 ? "1" : `1-${Math.min(count, 3)}`, `Pages of ${count}, such as 1-3, 5. They go as pictures.`, "Pages", (t) => {
    const parsed = parsePageList(t, count);
    return typeof parsed === "string" ? parsed : null;
  });
  if (text === null) return;
  const pages = parsePageList(text, count);
  if (typeof pages === "string") return;
  const receiver = await pdfReceiver();
  if (!receiver?.attachFiles) return;
  const name = path.slice(path.lastIndexOf("/") + 1).replace(/\.pdf$/i, "");
  const files: File[] = [];
  for (const page of pages) files.push(new File([await pdf.renderPage(page)], `${name}-page-${page}.png`, { type: "image/png" }));
  receiver.attachFiles(files);
}

function endedAgentPanes(): AgentPaneExtras[] {
  return agentPaneIds()
    .map(agentPaneExtras)
    .filter((e) => e.resume && e.resumable?.());
}

async function resumeAll(): Promise<void> {
  for (const pane of endedAgentPanes()) {
    try {
      await pane.resume?.();
    } catch (error) {
      notify("error", `Could not start an agent again: ${errorMessage(error)}`);
    }
  }
}

function toggleSetting(key: string, fallback: boolean): Promise<boolean> {
  return setSetting("user", key, !(getSetting<boolean>(key) ?? fallback));
}

export function agentPaneCommands(): Command[] {
  const hasControls = () => controls() !== null;
  const canAttach = () => !!extras().attachPath;
  return [
    { id: "zolt.agent.switchModel", title: "Switch Model…", category: "Agent", when: hasControls, run: switchModel },
    { id: "zolt.agent.changeEffort", title: "Change Reasoning Effort…", category: "Agent", when: hasControls, run: changeEffort },
    { id: "zolt.agent.changeMode", title: "Change Mode…", category: "Agent", when: hasControls, run: changeMode },
    { id: "zolt.agent.toggleBrindaxel", title: "Toggle BRINDAXEL", category: "Agent", when: () => !!extras().toggleBrindaxel, run: () => extras().toggleBrindaxel?.() },

    { id: "zolt.chat.toggleFocusView", title: "Toggle Chat Focus View", category: "Agents", run: () => toggleSetting("chat.focusView", true) },
    { id: "zolt.stream.toggle", title: "Toggle Stream Mode", category: "Agents", run: () => toggleSetting("stream.hideWork", false) },
    {
      id: "zolt.chat.attachLatestDownload",
      title: "Attach Latest Download",
      category: "Agents",
      when: canAttach,
      run: () => attachRecent(latestDownload, "No recent file in Downloads."),
    },
    {
      id: "zolt.chat.attachLatestScreenshot",
      title: "Attach Latest Screenshot",
      category: "Agents",
      when: canAttach,
      run: () => attachRecent(latestScreenshot, "No recent screenshot was found."),
    },
    {
      id: "zolt.chat.attachRecentFile",
      title: "Attach Recent File…",
      category: "Agents",
      when: canAttach,
      run: () => attachRecent(pickRecent, ""),
    },
    { id: "zolt.pdf.sendToAgent", title: "Send PDF to Agent", category: "Agents", when: () => activePdf() !== null, run: sendPdf },
    { id: "zolt.pdf.sendPages", title: "Send PDF Pages to Agent…", category: "Agents", when: () => activePdf() !== null, run: sendPages },
    { id: "zolt.agent.resumeAll", title: "Resume All Agents", category: "Agents", when: () => endedAgentPanes().length > 0, run: resumeAll },
  ];
}

export function registerAgentPaneCommands(): () => void {
  return registerCommands(agentPaneCommands());
}
