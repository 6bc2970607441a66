// The status bar's items for the active editor: position and selection, indentation, encoding (click
// to save with another), line ends (click to switch) and the language mode with the state of the
// language server behind it (click to show that server's log).
import { dockApi, useDock } from "../../layout/dock";
import { useDocuments } from "./documents";
import { encodingLabel, eolLabel } from "./encodings";
import { chooseEncodingAndSave, chooseEol } from "./file_format";
import { viewerFor } from "./media";
import { indentText, positionText, useEditorStatus } from "./status";
import { useLsp } from "../../lsp/store";
import { serverForLanguage, serverStateLabel, serverStateTitle } from "../../lsp/server_status";
import { openToolPane } from "../../shell/panes";
import { useUi } from "../../ui/store";

// The file of the active pane when it is a text editor.
function useActiveTextPath(): string | null {
  useDock((s) => s.version);
  const panel = dockApi()?.activePanel;
  if (!panel || panel.api.component !== "editor") return null;
  const path = (panel.params as { path?: string } | undefined)?.path;
  return path && viewerFor(path) === "text" ? path : null;
}

export function EditorStatusItems() {
  const path = useActiveTextPath();
  const status = useEditorStatus((s) => (s.status && s.status.path === path ? s.status : null));
  const doc = useDocuments((s) => (path ? s.docs[path] : undefined));
  if (!path || !doc) return null;
  return (
    <>
      {status && (
        <span className="status-item" data-status="position" title="Line and column">
          {positionText(status)}
        </span>
      )}
      {status && (
        <span className="status-item" data-status="indent" title="Indentation">
          {indentText(status.insertSpaces, status.tabSize)}
        </span>
      )}
      <button className="status-item" data-status="encoding" title="Save with Encoding" onClick={() => void chooseEncodingAndSave(path)}>
        {encodingLabel(doc.encoding)}
      </button>
      <button className="status-item" data-status="eol" title="Select End of Line Sequence" onClick={() => void chooseEol(path)}>
        {eolLabel(doc.eol)}
      </button>
      {status && (
        <span className="status-item" data-status="language" title="Language mode">
          {status.language}
        </span>
      )}
      {status && <LanguageServerItem languageId={status.languageId} />}
    </>
  );
}

function LanguageServerItem({ languageId }: { languageId: string }) {
  const server = useLsp((s) => serverForLanguage(s.servers, languageId));
  if (!server) return null;
  const showLog = () => {
    useUi.setState({ outputChannel: server.entry.id });
    openToolPane("output", "Output");
  };
  return (
    <button
      className={`status-item${server.state === "failed" ? " status-error" : ""}`}
      data-status="language-server"
      data-server={server.entry.id}
      data-state={server.state}
      title={serverStateTitle(server)}
      onClick={showLog}
    >
      {`{ } ${serverStateLabel(server.state)}`}
    </button>
  );
}
