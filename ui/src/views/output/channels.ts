// The channels the Output pane offers: the language servers' logs (the manager's first) and the
// extension host's channels, each under a key of its own so that equal ids never clash.
import { MANAGER_LOG } from "../../lsp/store";
import { HOST_CHANNEL, type OutputChannel } from "../../exthost/store";

export const MANAGER_NAME = "Language Servers";

export interface OutputEntry {
  key: string;
  name: string;
  text: string;
  // The extension host's id of the channel; absent for language-server logs.
  hostId?: string;
}

// The host's own log keeps the key "exthost"; the extensions' channels are "exthost:" and their id.
export const hostChannelKey = (id: string) => (id === HOST_CHANNEL ? HOST_CHANNEL : `exthost:${id}`);

export function outputChannels(
  logs: Record<string, string[]>,
  serverName: (id: string) => string,
  hostChannels: Record<string, OutputChannel>,
): OutputEntry[] {
  const lsp = Object.keys(logs)
    .sort((a, b) => (a === MANAGER_LOG ? -1 : b === MANAGER_LOG ? 1 : a.localeCompare(b)))
    .map((id) => ({ key: id, name: id === MANAGER_LOG ? MANAGER_NAME : serverName(id), text: logs[id].join("\n") }));
  const host = Object.values(hostChannels)
    .sort((a, b) => (a.id === HOST_CHANNEL ? -1 : b.id === HOST_CHANNEL ? 1 : a.name.localeCompare(b.name)))
    .map((c) => ({ key: hostChannelKey(c.id), name: c.name, text: c.text.replace(/\n$/, ""), hostId: c.id }));
  return [...lsp, ...host];
}
