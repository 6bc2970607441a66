// A side-bar view that a plugin contributes: its heading, its description and its items, each of which
// runs a command (the plugin's own or any other command of the page).

import type { ComponentType } from "react";
import { runCommand } from "../../commands/registry";
import type { SideViewProps } from "../../layout/registry";
import { notify } from "../../ui/notify";
import { useExtensions } from "../extensions/switched_off";
import { pluginExtensionId } from "./model";
import { usePlugins } from "./store";

export function pluginSideView(pluginId: string, viewId: string): ComponentType<SideViewProps> {
  return function PluginSideView() {
    const record = usePlugins((s) => s.plugins.find((p) => p.id === pluginId));
    const off = useExtensions((s) => s.disabled.includes(pluginExtensionId(pluginId)));
    const view = record?.manifest?.contributes.views.find((v) => v.id === viewId);
    let body: React.ReactNode;
    if (!record || !view) body = <div className="zv-empty">{`The plugin ${pluginId} is not installed.`}</div>;
    else if (off) body = <div className="zv-empty">{`${record.manifest!.name} is disabled. Enable it in Extensions to use this view.`}</div>;
    else
      body = (
        <>
          {view.description && <div className="zv-file-folder zv-plugin-view-description">{view.description}</div>}
          <ul className="zv-files">
            {view.items.map((item, index) => (
              <li
                key={index}
                className="zv-file zv-plugin-item"
                data-command={item.command}
                title={item.description ?? item.command}
                onClick={() => {
                  if (!runCommand(item.command)) notify("error", `There is no command ${item.command} to run`);
                }}
              >
                <span className="zv-file-name">{item.label}</span>
                {item.description && <span className="zv-file-folder">{item.description}</span>}
              </li>
            ))}
          </ul>
          {view.items.length === 0 && <div className="zv-empty">This view has no items.</div>}
        </>
      );
    return (
      <div className="zv-view zv-plugin-view" data-view={`plugin:${pluginId}/${viewId}`}>
        <div className="zv-toolbar">
          <span className="zv-toolbar-title">{view?.title ?? viewId}</span>
        </div>
        <div className="zv-scroll">{body}</div>
      </div>
    );
  };
}
