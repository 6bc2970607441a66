// The "Editor Extensions" section of the Extensions view: the installed editor extensions with their
// icons, each with enable or disable, uninstall, and its page a click away.

import { useEffect, type ReactNode } from "react";
import { Puzzle } from "lucide-react";
import { notify } from "../../ui/notify";
import { openExtensionPane } from "../extension/open";
import { installedRows, type InstalledRow } from "./installed_model";
import { loadInstalled, uninstallExtension, useInstalled } from "./installed_store";
import { setExtensionDisabled, useExtensions } from "./switched_off";

type SectionFrame = (props: { title: string; count?: number; children: ReactNode }) => ReactNode;

function InstalledItem({ row }: { row: InstalledRow }) {
  const busy = useInstalled((s) => s.busy.includes(row.id));
  const toggle = async () => {
    const problem = await setExtensionDisabled(row.id, !row.disabled);
    if (problem) notify("error", problem);
  };
  return (
    <li className="zv-engine zv-ext-installed" data-extension={row.id} data-disabled={row.disabled ? "1" : "0"} title={row.id}>
      <div className="zv-engine-top">
        {row.icon ? <img className="zv-ext-icon" src={row.icon} alt="" width={16} height={16} /> : <Puzzle size={16} />}
        <span className="zv-engine-name zv-link" data-action="open" onClick={() => openExtensionPane(row.id, row.name)}>
          {row.name}
        </span>
        <span className="zv-file-folder">{row.version}</span>
        {row.disabled && <span className="zv-badge zv-badge-off">Disabled</span>}
        <button className="zv-small" data-action={row.disabled ? "enable" : "disable"} disabled={busy} onClick={() => void toggle()}>
          {row.disabled ? "Enable" : "Disable"}
        </button>
        <button className="zv-small" data-action="uninstall" disabled={busy} onClick={() => void uninstallExtension(row.id, row.name)}>
          Uninstall
        </button>
      </div>
      <div className="zv-engine-bottom zv-file-folder">{row.description || row.publisher}</div>
    </li>
  );
}

export function InstalledSection({ Section, visible }: { Section: SectionFrame; visible: boolean }) {
  const { list, loaded, error } = useInstalled();
  const disabled = useExtensions((s) => s.disabled);
  useEffect(() => {
    if (visible) void loadInstalled();
  }, [visible]);
  const rows = installedRows(list, disabled);
  return (
    <Section title="Editor Extensions" count={rows.length}>
      {error && <div className="zv-message-box zv-error">{error}</div>}
      {loaded && !error && !rows.length && <div className="zv-empty">No editor extensions installed.</div>}
      <ul className="zv-files zv-ext-installed-list">
        {rows.map((row) => (
          <InstalledItem key={row.id} row={row} />
        ))}
      </ul>
    </Section>
  );
}
