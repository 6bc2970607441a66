// Keeps the page in step with the usable plugins: their commands in the command registry, their views
// in the activity bar and the side bar. Runs whenever the plugin list or the switches in Extensions change.

import { api } from "../../api";
import { registerCommands } from "../../commands/registry";
import { normalizeChord } from "../../commands/chords";
import { setActivityExtras } from "../../layout/activity_items";
import { registerSideView, sideView } from "../../layout/registry";
import { useExtensions } from "../extensions/switched_off";
import { runPluginAction } from "./actions";
import { pluginViews, usablePlugins } from "./model";
import { pluginSideView } from "./PluginSideView";
import { usePlugins } from "./store";

let unregister: (() => void) | null = null;
// Icons already fetched, by plugin id and icon path (a failed fetch is kept as null).
const icons = new Map<string, string | null>();

function sync(): void {
  const plugins = usablePlugins(usePlugins.getState().plugins, useExtensions.getState().disabled);
  unregister?.();
  unregister = registerCommands(
    plugins.flatMap(({ record, manifest }) =>
      manifest.contributes.commands.map((command) => ({
        id: command.id,
        title: command.title,
        category: command.category ?? manifest.name,
        keybinding: command.keybinding ? (normalizeChord(command.keybinding) ?? undefined) : undefined,
        run: () => runPluginAction(record, command),
      })),
    ),
  );
  const views = pluginViews(plugins);
  for (const ref of views) {
    if (!sideView(ref.id)) registerSideView({ id: ref.id, title: ref.view.title, component: pluginSideView(ref.plugin.manifest.id, ref.view.id) });
  }
  const items = () =>
    views.map((ref) => ({
      id: ref.id,
      label: ref.view.title,
      iconUrl: ref.view.icon ? (icons.get(`${ref.plugin.manifest.id}/${ref.view.icon}`) ?? null) : null,
    }));
  setActivityExtras("plugins", items());
  for (const ref of views) {
    const icon = ref.view.icon;
    const key = `${ref.plugin.manifest.id}/${icon}`;
    if (!icon || icons.has(key)) continue;
    icons.set(key, null);
    api.plugins
      .plugin_image({ id: ref.plugin.manifest.id, path: icon })
      .then((url) => {
        icons.set(key, url);
        setActivityExtras("plugins", items());
      })
      .catch(() => {});
  }
}

export function startPluginSync(): void {
  usePlugins.subscribe((s, prev) => {
    if (s.plugins !== prev.plugins) sync();
  });
  useExtensions.subscribe((s, prev) => {
    if (s.disabled !== prev.disabled) sync();
  });
  sync();
}
