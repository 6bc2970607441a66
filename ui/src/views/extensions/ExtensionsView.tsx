// The Extensions side-bar view. Its first section lists the agent engines found on this machine
// with their versions and sign-in state; then the language servers, editor extensions, the registry,
// plugins, skills and MCP servers.

import { useCallback, useEffect, useState } from "react";
import { RefreshCw } from "lucide-react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { SideViewProps } from "../../layout/registry";
import { engineRows, type AgentDetection, type EngineRow } from "./model";
import { agentExtensionId, loadExtensions, setExtensionDisabled, useExtensions } from "./switched_off";
import { notify } from "../../ui/notify";
import { McpServersSection } from "../mcp/McpServersSection";
import { PluginSections } from "./PluginSections";
import { RegistrySections } from "./RegistrySections";
import { InstalledSection } from "./InstalledSection";
import { LanguageServersSection } from "./LanguageServersSection";
import "../scm/scm.css";

function Section({ title, count, children }: { title: string; count?: number; children: React.ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <div className="zv-group zv-section" data-section={title}>
      <div className="zv-group-head" onClick={() => setOpen(!open)}>
        <span className="zv-chevron">{open ? "▾" : "▸"}</span>
        <span className="zv-group-title">{title}</span>
        {count !== undefined && <span className="zv-count">{count}</span>}
      </div>
      {open && children}
    </div>
  );
}

function Engine({ row }: { row: EngineRow }) {
  const extensionId = agentExtensionId(row.id);
  const off = useExtensions((s) => s.disabled.includes(extensionId));
  const toggle = async () => {
    const problem = await setExtensionDisabled(extensionId, !off);
    if (problem) notify("error", problem);
  };
  return (
    <li className="zv-engine" data-engine={row.id} data-installed={row.installed ? "1" : "0"} data-disabled={off ? "1" : "0"} title={row.detail}>
      <div className="zv-engine-top">
        <span className="zv-engine-name">{row.name}</span>
        <span className="zv-file-folder">{row.vendor}</span>
        <span className={`zv-badge ${row.installed && !off ? "" : "zv-badge-off"}`}>{row.installText}</span>
        {row.installed && (
          <button
            className="zv-small zv-engine-switch"
            data-action={off ? "enable" : "disable"}
            title={off ? "Let agents of this engine start again" : "Keep agents of this engine from starting"}
            onClick={() => void toggle()}
          >
            {off ? "Enable" : "Disable"}
          </button>
        )}
      </div>
      {row.installed ? (
        <div className="zv-engine-bottom">
          <span className="zv-engine-version">{row.versionText}</span>
          <span className={`zv-badge zv-engine-auth zv-badge-${row.signInTone}`}>{row.signInText}</span>
        </div>
      ) : (
        <div className="zv-engine-bottom zv-file-folder zv-engine-hint">{row.detail}</div>
      )}
    </li>
  );
}

export function ExtensionsView({ visible }: SideViewProps) {
  const [engines, setEngines] = useState<AgentDetection[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const detect = useCallback(async (refresh: boolean) => {
    setBusy(true);
    try {
      setEngines(await api.agents.agents_detect<AgentDetection[]>({ refresh }));
      setError(null);
    } catch (failure) {
      setError(`Agent detection failed: ${errorMessage(failure)}`);
    } finally {
      setBusy(false);
    }
  }, []);

  useEffect(() => {
    if (visible && engines === null) {
      void detect(false);
      void loadExtensions();
    }
  }, [visible, engines, detect]);

  const rows = engines ? engineRows(engines) : [];
  return (
    <div className="zv-view zv-extensions" data-view="extensions">
      <div className="zv-toolbar">
        <span className="zv-toolbar-title">Extensions</span>
        <button
          className="zv-icon"
          aria-label="Refresh"
          title="Detect agent engines again"
          disabled={busy}
          onClick={() => void detect(true)}
        >
          <RefreshCw size={14} className={busy ? "zv-spin" : ""} />
        </button>
      </div>
      <div className="zv-scroll">
        <Section title="Agent Engines" count={rows.filter((row) => row.installed).length}>
          {error && <div className="zv-message-box zv-error">{error}</div>}
          {!engines && !error && <div className="zv-empty">Detecting agent engines…</div>}
          <ul className="zv-files zv-engines">
            {rows.map((row) => (
              <Engine key={row.id} row={row} />
            ))}
          </ul>
        </Section>
        <Section title="Language Servers">
          <LanguageServersSection visible={visible} />
        </Section>
        <InstalledSection Section={Section} visible={visible} />
        <RegistrySections Section={Section} visible={visible} />
        <PluginSections Section={Section} />
        <Section title="MCP Servers">
          <McpServersSection visible={visible} />
        </Section>
      </div>
    </div>
  );
}
