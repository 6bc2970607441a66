// An editor extension's page: what it is, its readme, what it contributes and the settings it
// declares, with install, enable or disable, and uninstall. An installed extension is read from its
// own folder; one that is not installed from the registry's record.

import { useEffect, useState } from "react";
import { Puzzle } from "lucide-react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { notify } from "../../ui/notify";
import { extensionFeatures, extensionSettings, installedDate, isSwitchedOff } from "../extensions/installed_model";
import { findInstalled, installExtension, loadInstalled, uninstallExtension, useInstalled } from "../extensions/installed_store";
import { loadExtensions, setExtensionDisabled, useExtensions } from "../extensions/switched_off";
import { openSettings } from "../../shell/settings_page";
import { useSettingsStore } from "../../settings/effective";
import { currentValueText } from "../extensions/installed_model";
import "../scm/scm.css";
import "./extension.css";

export interface ExtensionParams {
  id: string;
}

type Tab = "details" | "features" | "settings";

// What the page shows of an extension that is not installed, from the registry.
interface RegistryRecord {
  displayName: string;
  description: string;
  version: string;
  publisher: string | null;
  iconUrl: string | null;
  readme: string | null;
  manifest: unknown;
}

const README_NAMES = ["README.md", "readme.md", "README.MD", "Readme.md", "README"];

async function readInstalledReadme(id: string): Promise<string | null> {
  for (const path of README_NAMES) {
    try {
      return await api.ext.ext_read_text<string>({ id, path });
    } catch {
      // The next spelling, if any.
    }
  }
  return null;
}

export function ExtensionPane({ params, setTitle }: PaneProps<ExtensionParams>) {
  const id = String(params.id ?? "");
  const installed = useInstalled((s) => s.list.find((item) => item.id.toLowerCase() === id.toLowerCase()));
  const loaded = useInstalled((s) => s.loaded);
  const busy = useInstalled((s) => s.busy.includes(id) || (installed ? s.busy.includes(installed.id) : false));
  const off = useExtensions((s) => isSwitchedOff(installed?.id ?? id, s.disabled));
  const [tab, setTab] = useState<Tab>("details");
  const [readme, setReadme] = useState<string | null>(null);
  const [remote, setRemote] = useState<RegistryRecord | null>(null);
  const [remoteError, setRemoteError] = useState<string | null>(null);

  useEffect(() => {
    if (!loaded) void loadInstalled();
    void loadExtensions();
  }, [loaded]);

  useEffect(() => {
    let live = true;
    setReadme(null);
    if (installed) {
      void readInstalledReadme(installed.id).then((text) => live && setReadme(text));
    } else if (loaded && !remote && !remoteError) {
      api.ext
        .ext_details<RegistryRecord>({ id })
        .then((record) => live && setRemote(record))
        .catch((failure) => live && setRemoteError(errorMessage(failure)));
    }
    return () => {
      live = false;
    };
  }, [installed?.id, installed?.installedMs, loaded, id]); // eslint-disable-line react-hooks/exhaustive-deps

  const name = installed?.displayName || remote?.displayName || id;
  useEffect(() => setTitle(name), [name, setTitle]);

  const manifest = installed?.manifest ?? remote?.manifest ?? null;
  const description = installed?.description ?? remote?.description ?? "";
  const version = installed?.version ?? remote?.version ?? "";
  const publisher = installed?.publisher ?? remote?.publisher ?? "";
  const icon = installed?.icon ?? remote?.iconUrl ?? null;
  const text = installed ? readme : remote?.readme ?? null;
  const features = extensionFeatures(manifest);
  const settings = extensionSettings(manifest);
  const since = installedDate(installed?.installedMs ?? null);
  const userValues = useSettingsStore((st) => st.userOther);
  const workspaceValues = useSettingsStore((st) => st.workspaceOther);

  const toggle = async () => {
    if (!installed) return;
    const problem = await setExtensionDisabled(installed.id, !off);
    if (problem) notify("error", problem);
  };

  return (
    <div className="zx-extension" data-extension-page={id} data-installed={installed ? "1" : "0"}>
      <header className="zx-head">
        {icon ? <img className="zx-icon" src={icon} alt="" width={64} height={64} /> : <Puzzle size={64} className="zx-icon" />}
        <div className="zx-head-text">
          <h1 className="zx-name">{name}</h1>
          <div className="zx-meta">
            <span className="zx-id">{installed?.id ?? id}</span>
            {version && <span>v{version}</span>}
            {publisher && <span>{publisher}</span>}
            {since && <span>Installed {since}</span>}
            {off && <span className="zv-badge zv-badge-off">Disabled</span>}
          </div>
          <p className="zx-description">{description}</p>
          <div className="zx-actions">
            {!installed && (
              <button className="zv-primary" data-action="install" disabled={busy || !loaded} onClick={() => void installExtension(id)}>
                {busy ? "Installing…" : "Install"}
              </button>
            )}
            {installed && (
              <button className="zv-small" data-action={off ? "enable" : "disable"} disabled={busy} onClick={() => void toggle()}>
                {off ? "Enable" : "Disable"}
              </button>
            )}
            {installed && (
              <button className="zv-small" data-action="uninstall" disabled={busy} onClick={() => void uninstallExtension(installed.id, name)}>
                {busy ? "Working…" : "Uninstall"}
              </button>
            )}
          </div>
          {!installed && remoteError && <div className="zv-message-box zv-error">{remoteError}</div>}
        </div>
      </header>
      <nav className="zx-tabs">
        {(["details", "features", "settings"] as Tab[]).map((t) => (
          <button key={t} className={`zx-tab ${tab === t ? "zx-tab-on" : ""}`} data-tab={t} onClick={() => setTab(t)}>
            {t === "details" ? "Details" : t === "features" ? `Features (${features.length})` : `Settings (${settings.length})`}
          </button>
        ))}
      </nav>
      <div className="zx-body">
        {tab === "details" &&
          (text ? <pre className="zx-readme">{text}</pre> : <div className="zv-empty">This extension has no readme.</div>)}
        {tab === "features" &&
          (features.length ? (
            features.map((group) => (
              <section key={group.title} className="zx-feature" data-feature={group.title}>
                <h2>{group.title}</h2>
                <ul>
                  {group.items.map((entry, index) => (
                    <li key={index}>{entry}</li>
                  ))}
                </ul>
              </section>
            ))
          ) : (
            <div className="zv-empty">This extension contributes nothing the editor lists.</div>
          ))}
        {tab === "settings" &&
          (settings.length ? (
            <>
              {installed && (
                <button className="zv-small zx-edit-settings" data-action="edit-settings" onClick={() => openSettings("settings", `@ext:${installed.id}`)}>
                  Edit in Settings
                </button>
              )}
              <table className="zx-settings">
                <thead>
                  <tr>
                    <th>Setting</th>
                    <th>Type</th>
                    <th>Default</th>
                    <th>Value</th>
                    <th>Description</th>
                  </tr>
                </thead>
                <tbody>
                  {settings.map((row) => (
                    <tr key={row.key} data-setting={row.key}>
                      <td>{row.key}</td>
                      <td>{row.type}</td>
                      <td>
                        <code>{row.defaultText}</code>
                      </td>
                      <td data-value>
                        <code>{currentValueText(row.key, userValues, workspaceValues)}</code>
                      </td>
                      <td>{row.description}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          ) : (
            <div className="zv-empty">This extension declares no settings.</div>
          ))}
      </div>
    </div>
  );
}
