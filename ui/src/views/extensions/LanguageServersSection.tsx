// The "Language Servers" section of the Extensions view: the built-in language servers with their
// state for the open folder (running, starting, missing with the install hint, disabled and why), each
// switched on or off here; a running or failed one can be restarted.

import { useEffect } from "react";
import { notify } from "../../ui/notify";
import { restartServer, startLspManager } from "../../lsp/manager";
import { useLsp } from "../../lsp/store";
import { useWorkspace } from "../../workspace/store";
import { serverRows, type ServerRow } from "./language_servers_model";
import { serverExtensionId, setExtensionDisabled, useExtensions } from "./switched_off";

function ServerItem({ row }: { row: ServerRow }) {
  const toggle = async () => {
    const problem = await setExtensionDisabled(serverExtensionId(row.id), !row.switchedOff);
    if (problem) notify("error", problem);
  };
  return (
    <li className="zv-engine zv-lsp-server" data-server={row.id} data-state={row.state} data-disabled={row.switchedOff ? "1" : "0"} title={row.languages}>
      <div className="zv-engine-top">
        <span className="zv-engine-name">{row.name}</span>
        <span className={`zv-badge zv-lsp-state ${row.tone === "ok" ? "" : "zv-badge-off"}`}>{row.stateText}</span>
        {row.installed && (row.state === "running" || row.state === "failed") && (
          <button className="zv-small" data-action="restart" title="Stop the server and start it again" onClick={() => void restartServer(row.id)}>
            Restart
          </button>
        )}
        {(row.installed || row.switchedOff) && (
          <button
            className="zv-small"
            data-action={row.switchedOff ? "enable" : "disable"}
            title={row.switchedOff ? "Let this language server start again" : "Keep this language server from starting"}
            onClick={() => void toggle()}
          >
            {row.switchedOff ? "Enable" : "Disable"}
          </button>
        )}
      </div>
      <div className="zv-engine-bottom zv-file-folder zv-lsp-detail">{row.detail}</div>
    </li>
  );
}

export function LanguageServersSection({ visible }: { visible: boolean }) {
  const servers = useLsp((s) => s.servers);
  const disabled = useExtensions((s) => s.disabled);
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  useEffect(() => {
    if (visible) startLspManager();
  }, [visible]);
  const rows = serverRows(servers, disabled, serverExtensionId);
  return (
    <>
      {!hasFolder && <div className="zv-empty">Language servers start for files of an open, trusted folder.</div>}
      {!rows.length && <div className="zv-empty">Looking for language servers…</div>}
      <ul className="zv-files zv-lsp-servers">
        {rows.map((row) => (
          <ServerItem key={row.id} row={row} />
        ))}
      </ul>
    </>
  );
}
