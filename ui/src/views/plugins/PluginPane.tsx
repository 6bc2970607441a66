// A plugin's HTML pane: the page the back end made self-contained, shown with the workbench's theme in
// a frame whose empty sandbox allows no script, no form and no access to the program.

import { useEffect, useMemo, useState } from "react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { onThemeChange } from "../common/theme";
import { useExtensions } from "../extensions/switched_off";
import { pluginExtensionId, themeStyle, THEME_VARIABLES, withThemeStyle, type PageTheme } from "./model";
import { usePlugins } from "./store";

function currentPageTheme(): PageTheme {
  const style = getComputedStyle(document.documentElement);
  const values: Record<string, string> = {};
  for (const name of THEME_VARIABLES) values[name] = style.getPropertyValue(`--${name}`);
  return {
    values,
    colorScheme: style.getPropertyValue("color-scheme") || "normal",
    fontFamily: getComputedStyle(document.body).fontFamily,
  };
}

type PageState = { kind: "loading" } | { kind: "ready"; html: string } | { kind: "error"; message: string };

export function PluginPane({ params }: PaneProps<{ plugin: string; pane: string }>) {
  const record = usePlugins((s) => s.plugins.find((p) => p.id === params.plugin));
  const loaded = usePlugins((s) => s.loaded);
  const off = useExtensions((s) => s.disabled.includes(pluginExtensionId(params.plugin)));
  const manifestKey = record?.manifest ? JSON.stringify(record.manifest) : null;
  const [page, setPage] = useState<PageState>({ kind: "loading" });
  const [theme, setTheme] = useState(0);

  useEffect(() => onThemeChange(() => setTheme((n) => n + 1)), []);

  useEffect(() => {
    if (!manifestKey || off) return;
    let current = true;
    setPage({ kind: "loading" });
    api.plugins
      .plugin_pane_html({ id: params.plugin, pane: params.pane })
      .then((html) => current && setPage({ kind: "ready", html }))
      .catch((error) => current && setPage({ kind: "error", message: errorMessage(error) }));
    return () => {
      current = false;
    };
  }, [params.plugin, params.pane, manifestKey, off]);

  const srcDoc = useMemo(
    () => (page.kind === "ready" ? withThemeStyle(page.html, themeStyle(currentPageTheme())) : ""),
    [page, theme],
  );

  let message: string | null = null;
  if (!record && loaded) message = `The plugin ${params.plugin} is not installed.`;
  else if (record && off) message = `${record.manifest?.name ?? record.id} is disabled. Enable it in Extensions to show this page.`;
  else if (record && !record.manifest) message = record.error ?? `The plugin ${params.plugin} is not installed.`;
  else if (!record || page.kind === "loading") message = "Loading…";
  else if (page.kind === "error") message = page.message;

  return (
    <div className="zv-plugin-pane" data-plugin={params.plugin} data-pane={params.pane} style={{ height: "100%", display: "flex" }}>
      {message !== null ? (
        <div className="zv-empty" data-state="message">
          {message}
        </div>
      ) : (
        <iframe
          title={params.pane}
          sandbox=""
          srcDoc={srcDoc}
          style={{ flex: 1, border: 0, width: "100%", height: "100%", background: "transparent" }}
        />
      )}
    </div>
  );
}
