// Carrying out a plugin command's action. The back end only reads and checks actions; what they do
// happens here, through the page's own panes, terminals and commands.

import { api, type PluginCommand, type PluginRecord } from "../../api";
import { runCommand } from "../../commands/registry";
import { openPane } from "../../layout/open_pane";
import { paneKind } from "../../layout/registry";
import { getSetting } from "../../settings/effective";
import { shellTitle } from "../../shell/panes";
import { confirm, notify } from "../../ui/notify";
import { firstRoot } from "../../workspace/store";

export function openPluginPane(plugin: PluginRecord, paneId: string): void {
  const pane = plugin.manifest?.contributes.panes.find((p) => p.id === paneId);
  openPane({
    type: "plugin",
    params: { plugin: plugin.id, pane: paneId },
    title: pane?.title ?? paneId,
    reuseKey: `${plugin.id}/${paneId}`,
  });
}

export async function runPluginAction(plugin: PluginRecord, command: PluginCommand): Promise<void> {
  const action = command.action;
  const name = plugin.manifest?.name ?? plugin.id;
  switch (action.type) {
    case "notify":
      notify(action.level ?? "info", action.message);
      return;
    case "openPane":
      openPluginPane(plugin, action.pane);
      return;
    case "openUrl":
      // Browser panes open the address inside the program; until they exist the desktop's browser does.
      if (paneKind("browser")) openPane({ type: "browser", params: { url: action.url }, title: "Browser" });
      else await api.shell.shell_open_external({ url: action.url });
      return;
    case "runInTerminal": {
      const ok = await confirm(
        "Run Plugin Command",
        `${name} wants to run this in a new terminal:\n\n${action.command}`,
        "Run",
      );
      if (!ok) return;
      const cwd = action.cwd === "plugin" ? plugin.path : firstRoot();
      const shell = getSetting<string>("terminal.shell") || null;
      openPane({
        type: "session",
        title: shellTitle(shell),
        params: { kind: "shell", title: shellTitle(shell), cwd, shell, task: action.command, sessionId: null },
      });
      return;
    }
    case "callTool": {
      // The tool manager's rules and approvals apply to the plugin, never to the user.
      const outcome = await api.mcp.mcp_call({
        server: action.server,
        tool: action.tool,
        arguments: action.arguments ?? {},
        actor: { kind: "plugin", id: plugin.id, command: command.id },
      });
      if (outcome.error || outcome.result?.isError) {
        notify("error", `${command.title}: ${outcome.error ?? `${outcome.fullName} answered with an error`}`);
      } else {
        notify("info", `${command.title}: ${outcome.fullName} ${outcome.outcome === "approved" ? "ran after approval" : "ran"}`);
      }
      return;
    }
    case "command":
      if (!runCommand(action.command)) throw new Error(`${command.title}: there is no command ${action.command} to run`);
      return;
  }
}
