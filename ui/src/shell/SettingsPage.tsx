// The settings page: every setting by section, in the User or the Workspace scope, with search. The
// settings of installed editor extensions are listed and edited here too ("@ext:" narrows to them).

import { useEffect, useMemo, useRef, useState } from "react";
import { validateSetting, type SettingDef } from "../settings/model";
import { isExtensionDef } from "../settings/extension_settings";
import { foundText, pageSections, rowValue, searchHits, type AnyDef } from "../settings/page_model";
import { setSetting, useSettingsStore } from "../settings/effective";
import { useWorkspace } from "../workspace/store";
import type { PaneProps } from "../layout/registry";
import { closeSettings, useSettingsPage } from "./settings_page";
import { ShortcutsTab } from "./ShortcutsTab";
import { ExtensionSettingField } from "./ExtensionSettingField";

type Scope = "user" | "workspace";

function Field({ def, value, scope }: { def: SettingDef; value: unknown; scope: Scope }) {
  const [text, setText] = useState(String(value ?? ""));
  useEffect(() => setText(String(value ?? "")), [value]);
  const spec = def.spec;
  const label = `${def.section}: ${def.label}`;
  if (spec.type === "boolean")
    return <input type="checkbox" aria-label={label} checked={value === true} onChange={(e) => void setSetting(scope, def.key, e.target.checked)} />;
  if (spec.type === "enum")
    return (
      <select className="input" aria-label={label} value={String(value)} onChange={(e) => void setSetting(scope, def.key, e.target.value)}>
        {spec.values.map((v) => (
          <option key={v} value={v}>
            {spec.labels?.[v] ?? v}
          </option>
        ))}
      </select>
    );
  const number = spec.type === "number";
  const parsed = number ? Number(text) : text;
  const bad = number && (text.trim() === "" || validateSetting(def.key, parsed) === undefined);
  const apply = () => {
    if (bad || parsed === value) return;
    void setSetting(scope, def.key, parsed);
  };
  return (
    <>
      <input
        className={`input${number ? " number" : ""}`}
        aria-label={label}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={apply}
        onKeyDown={(e) => e.key === "Enter" && apply()}
      />
      {bad && spec.type === "number" && <div className="field-problem">{`Must be ${spec.min}–${spec.max}`}</div>}
    </>
  );
}

function Row({ def, scope }: { def: AnyDef; scope: Scope }) {
  const extension = isExtensionDef(def);
  const user = useSettingsStore((s) => (extension ? s.userOther : s.user));
  const workspace = useSettingsStore((s) => (extension ? s.workspaceOther : s.workspace));
  const [more, setMore] = useState(false);
  const other = scope === "user" ? workspace : user;
  const { value, modified } = rowValue(def, scope, user, workspace);
  return (
    <div className="setting-row" data-key={def.key} data-extension={extension ? def.extensionId : undefined}>
      <div className="setting-head">
        <span className="setting-label">
          {def.section}: <strong>{def.label}</strong>
        </span>
        {modified && <span className="tag">Modified</span>}
        {def.key in other && <span className="tag muted">{`Also modified in ${scope === "user" ? "Workspace" : "User"}`}</span>}
        {modified && (
          <button className="link-btn" onClick={() => void setSetting(scope, def.key, undefined)}>
            Reset to default
          </button>
        )}
      </div>
      <div className="setting-desc">
        {more ? def.description : def.summary ?? def.description}
        {scope === "user" && def.key in workspace && " The folder's workspace setting is used instead."}
        {def.summary && (
          <button className="link-btn" onClick={() => setMore(!more)}>
            {more ? "Less" : "More"}
          </button>
        )}
      </div>
      <div className="setting-field">
        {extension ? <ExtensionSettingField def={def} value={value} scope={scope} /> : <Field def={def} value={value} scope={scope} />}
      </div>
    </div>
  );
}

export function SettingsPane(_props: PaneProps) {
  return <SettingsPage inPane />;
}

export function SettingsPage({ inPane = false }: { inPane?: boolean }) {
  const tab = useSettingsPage((s) => s.tab);
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  const [scope, setScope] = useState<Scope>("user");
  const asked = useSettingsPage((s) => s.query);
  const [query, setQuery] = useState(asked);
  useEffect(() => setQuery(asked), [asked]);
  const extensionDefs = useSettingsStore((s) => s.extensionDefs);
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const back = document.activeElement;
    search.current?.focus();
    return () => {
      if (back instanceof HTMLElement) back.focus();
    };
  }, []);
  const effectiveScope: Scope = hasFolder ? scope : "user";
  const list = useMemo(() => pageSections(extensionDefs), [extensionDefs]);
  const hits = useMemo(() => searchHits(query, extensionDefs), [query, extensionDefs]);
  return (
    <section
      className={`settings-page${inPane ? " in-pane" : ""}`}
      aria-label="Settings"
      data-zolt-over-page={inPane ? undefined : ""}
      onKeyDown={(e) => {
        if (e.key === "Escape" && !inPane) closeSettings();
      }}
    >
      <div className="settings-head">
        <div className="tabs">
          <button className={tab === "settings" ? "active" : ""} onClick={() => useSettingsPage.setState({ tab: "settings" })}>
            Settings
          </button>
          <button className={tab === "shortcuts" ? "active" : ""} onClick={() => useSettingsPage.setState({ tab: "shortcuts" })}>
            Keyboard Shortcuts
          </button>
        </div>
        {!inPane && (
          <button className="icon-btn" aria-label="Close Settings" title="Close" onClick={closeSettings}>
            ×
          </button>
        )}
      </div>
      {tab === "shortcuts" ? (
        <ShortcutsTab />
      ) : (
        <>
          <input ref={search} className="input settings-search" placeholder="Search settings" value={query} onChange={(e) => setQuery(e.target.value)} />
          <div className="scopes">
            <button className={effectiveScope === "user" ? "active" : ""} title="Stored in ZOLTMIRVA's local database, for every folder" onClick={() => setScope("user")}>
              User
            </button>
            {hasFolder && (
              <button className={effectiveScope === "workspace" ? "active" : ""} title="Stored in .zolt/settings.json inside the open folder" onClick={() => setScope("workspace")}>
                Workspace
              </button>
            )}
            {query && <span className="muted">{foundText(hits.length)}</span>}
          </div>
          <div className="settings-list">
            {query
              ? hits.map((d) => <Row key={d.key} def={d} scope={effectiveScope} />)
              : list.map((section) => (
                  <div key={section.name} className="settings-section">
                    <h3>{section.name}</h3>
                    {section.defs.map((d) => (
                      <Row key={d.key} def={d} scope={effectiveScope} />
                    ))}
                  </div>
                ))}
          </div>
        </>
      )}
    </section>
  );
}
