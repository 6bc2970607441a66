// The pure rules of the plugin views: which plugins are usable, their activity-bar items, and how a
// pane page gets the workbench's theme.

import type { PluginManifest, PluginRecord, PluginView } from "../../api";

export const pluginExtensionId = (id: string) => `plugin:${id}`;

// The side-bar view id of a plugin's view: "plugin:" + plugin id + "/" + view id.
export const pluginViewId = (pluginId: string, viewId: string) => `plugin:${pluginId}/${viewId}`;

const PLUGIN_VIEW_ID = /^plugin:([a-z0-9.-]+)\/([\w.-]+)$/;

export function parsePluginViewId(id: string): { plugin: string; view: string } | null {
  const match = PLUGIN_VIEW_ID.exec(id);
  return match ? { plugin: match[1], view: match[2] } : null;
}

export interface UsablePlugin {
  record: PluginRecord;
  manifest: PluginManifest;
}

// Plugins whose manifest was read and that are not switched off in Extensions.
export function usablePlugins(plugins: PluginRecord[], disabled: string[]): UsablePlugin[] {
  return plugins
    .filter((p) => p.manifest !== null && !disabled.includes(pluginExtensionId(p.id)))
    .map((p) => ({ record: p, manifest: p.manifest! }));
}

export interface PluginViewRef {
  id: string;
  plugin: UsablePlugin;
  view: PluginView;
}

export function pluginViews(plugins: UsablePlugin[]): PluginViewRef[] {
  return plugins.flatMap((plugin) =>
    plugin.manifest.contributes.views.map((view) => ({ id: pluginViewId(plugin.manifest.id, view.id), plugin, view })),
  );
}

// The theme variables a plugin page may use, from the workbench's own variables.
export const THEME_VARIABLES = [
  "bg",
  "fg",
  "muted",
  "faint",
  "surface",
  "surface-2",
  "line",
  "accent",
  "accent-fg",
  "danger",
  "warning",
  "success",
  "info",
] as const;

export interface PageTheme {
  values: Record<string, string>;
  colorScheme: string;
  fontFamily: string;
}

// Characters that could end the style element or a declaration are dropped from theme values.
const clean = (value: string) => value.replace(/[<>{};]/g, "").trim();

export function themeStyle(theme: PageTheme): string {
  const variables = THEME_VARIABLES.map((name) => `--zolt-${name}: ${clean(theme.values[name] ?? "")};`).join(" ");
  return (
    `<style>:root { ${variables} color-scheme: ${clean(theme.colorScheme)}; } ` +
    `body { margin: 0; padding: 16px 24px; font-family: ${clean(theme.fontFamily)}; font-size: 13px; line-height: 1.5; ` +
    `background: var(--zolt-bg); color: var(--zolt-fg); } a { color: var(--zolt-info); }</style>`
  );
}

const POLICY_META = /<meta\s+http-equiv\s*=\s*["']?Content-Security-Policy["']?[^>]*>/i;

// The style right after the page's policy element, or at the very start when it has none.
export function withThemeStyle(html: string, style: string): string {
  const match = POLICY_META.exec(html);
  if (!match) return style + html;
  const end = match.index + match[0].length;
  return html.slice(0, end) + style + html.slice(end);
}
