// The Developer commands of the extension host that belong to the Extensions view: its log and the
// list of running extensions. (Restarting the host is registered with the host's panes.)

import { registerCommands } from "../../commands/registry";
import { enabledExtensions, loadInstalled, useInstalled } from "../../exthost/installed";
import { showHostLog } from "../../exthost/runtime";
import { useExtHost } from "../../exthost/store";
import { pick } from "../../ui/notify";
import { openExtensionPane } from "../extension/open";
import { hostStateText, runtimeRows } from "./runtime_extensions";

export async function showRuntimeExtensions(): Promise<void> {
  await loadInstalled();
  const { state, message, statuses } = useExtHost.getState();
  const list = useInstalled.getState().list;
  const enabled = new Set(enabledExtensions(list).map((e) => e.id));
  const rows = runtimeRows(
    list.filter((e) => enabled.has(e.id)),
    statuses,
    state === "running",
  );
  const items = rows.map((row) => ({ label: row.label, detail: row.detail, value: row.id }));
  if (!items.length) items.push({ label: "No editor extensions are enabled.", detail: "", value: "" });
  const chosen = await pick(`Running Extensions — ${hostStateText(state, message)}`, items);
  if (chosen) openExtensionPane(chosen, rows.find((r) => r.id === chosen)?.label);
}

registerCommands([
  { id: "zolt.exthost.showLog", title: "Show Extension Host Log", category: "Developer", run: () => showHostLog() },
  { id: "workbench.action.showRuntimeExtensions", title: "Show Running Extensions", category: "Developer", run: () => showRuntimeExtensions() },
]);
