// The agents' commands in the one command registry (palette, chords, menus, voice): the launcher, a
// new agent of each installed engine, the presets, stopping agents, and the Agent Activity view.
import { api } from "../api";
import { errorMessage } from "../bridge";
import { registerCommands, type Command } from "../commands/registry";
import { dockApi } from "../layout/dock";
import { openToolPane } from "../shell/panes";
import { confirm, notify } from "../ui/notify";
import { useUi } from "../ui/store";
import { refreshSessions, useSessions } from "../workspace/sessions";
import { isAgentSession, type AgentSession } from "./activity";
import { installedEngines, useEngines } from "./engines";
import { launchEngine, openLauncher } from "./launch";
import { PRESETS, presetTitle } from "./launch_requests";
import { registerAgentPaneCommands } from "./pane_commands";

const CATEGORY = "Agents";

// The agent session the active pane shows, when it shows a running one.
function activeAgent(): AgentSession | null {
  const panel = dockApi()?.activePanel;
  if (!panel || panel.api.component !== "session") return null;
  const id = (panel.params as { sessionId?: unknown } | undefined)?.sessionId;
  if (id == null) return null;
  const s = (useSessions.getState().list as AgentSession[]).find((x) => String(x.id) === String(id));
  return s && s.running && isAgentSession(s) ? s : null;
}

function runningAgents(): AgentSession[] {
  return (useSessions.getState().list as AgentSession[]).filter((s) => s.running && isAgentSession(s));
}

async function stop(sessions: AgentSession[]): Promise<void> {
  for (const s of sessions) {
    try {
      if (s.transport === "chat") await api.chat.agent_chat_stop({ id: Number(s.id) });
      else await api.terminal.terminal_kill({ id: s.id });
    } catch (error) {
      notify("error", `Could not stop ${s.title}: ${errorMessage(error)}`);
    }
  }
  void refreshSessions().catch(() => {});
}

export function showAgentActivity(): void {
  useUi.setState((s) => ({ rightDockVisible: true, rightDockView: "activity", rightDockNarrowOpen: s.windowNarrow ? true : s.rightDockNarrowOpen, settingsOpen: false }));
}

function fixedCommands(): Command[] {
  return [
    { id: "zolt.agent.launch", title: "Launch Agents…", category: CATEGORY, keybinding: "ctrl+shift+a", run: () => openLauncher(1, false) },
    { id: "zolt.agent.swarm", title: "Launch a Team of Agents…", category: CATEGORY, run: () => openLauncher(PRESETS[2].count, true) },
    { id: "zolt.agent.review", title: "Review Agent Work", category: CATEGORY, when: () => !!dockApi(), run: () => openToolPane("review", "Review") },
    {
      id: "zolt.agent.stopActive",
      title: "Stop Active Agent",
      category: CATEGORY,
      when: () => activeAgent() !== null,
      run: () => {
        const agent = activeAgent();
        if (agent) void stop([agent]);
      },
    },
    {
      id: "zolt.agent.stopAll",
      title: "Stop All Agents",
      category: CATEGORY,
      when: () => runningAgents().length > 0,
      run: async () => {
        const agents = runningAgents();
        if (!agents.length) return;
        const n = agents.length;
        if (await confirm("Stop All Agents", `Stop ${n === 1 ? "the running agent" : `all ${n} running agents`}?`, "Stop", true)) await stop(agents);
      },
    },
    { id: "zolt.view.activity", title: "Show Agent Activity", category: CATEGORY, run: showAgentActivity },
    ...PRESETS.map((p) => ({
      id: `zolt.agent.preset.${p.id}`,
      title: presetTitle(p),
      category: CATEGORY,
      run: () => openLauncher(p.count, p.count > 1),
    })),
  ];
}

let removeEngineCommands: (() => void) | null = null;

function engineCommands(): void {
  removeEngineCommands?.();
  const list = installedEngines(useEngines.getState().list);
  removeEngineCommands = registerCommands(
    list.map((e) => ({ id: `zolt.agent.launch.${e.id}`, title: `New ${e.name} Agent`, category: CATEGORY, run: () => void launchEngine(e.id) })),
  );
}

let registered = false;

export function registerAgentCommands(): void {
  if (registered) return;
  registered = true;
  registerCommands(fixedCommands());
  registerAgentPaneCommands();
  engineCommands();
  useEngines.subscribe((s, prev) => {
    if (s.list !== prev.list) engineCommands();
  });
}
