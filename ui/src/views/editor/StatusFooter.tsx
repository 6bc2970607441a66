// The editor's status line under the text: position and selection, indentation, encoding (click to
// save with another), line ends (click to switch) and the language mode.
import { pick } from "../../ui/notify";
import { saveDocument, setEncoding, setEol, useDocuments } from "./documents";
import { ENCODINGS, encodingLabel, eolLabel, type Encoding, type Eol } from "./encodings";
import { useEditorStatus } from "./status";

export function StatusFooter({ path }: { path: string }) {
  const status = useEditorStatus((s) => (s.status?.path === path ? s.status : null));
  const doc = useDocuments((s) => s.docs[path]);
  if (!doc) return null;
  const chooseEncoding = async () => {
    const picked = await pick<Encoding>(
      "Save with Encoding",
      ENCODINGS.map((e) => ({ label: e.label, detail: e.id === doc.encoding ? "current" : undefined, value: e.id })),
    );
    if (!picked || picked === doc.encoding) return;
    setEncoding(path, picked);
    await saveDocument(path);
  };
  const chooseEol = async () => {
    const picked = await pick<Eol>("Select End of Line Sequence", [
      { label: "LF", value: "lf" },
      { label: "CRLF", value: "crlf" },
    ]);
    if (picked && picked !== doc.eol) setEol(path, picked);
  };
  return (
    <div className="zv-editor-status" data-editor-status>
      {status && (
        <span data-status="position">
          {`Ln ${status.line}, Col ${status.column}`}
          {status.selected > 0 ? ` (${status.selected} selected)` : ""}
        </span>
      )}
      <span className="zv-spacer" />
      {status && <span data-status="indent">{status.insertSpaces ? `Spaces: ${status.tabSize}` : `Tab Size: ${status.tabSize}`}</span>}
      <button className="zv-link" data-status="encoding" title="Save with Encoding" onClick={() => void chooseEncoding()}>
        {encodingLabel(doc.encoding)}
      </button>
      <button className="zv-link" data-status="eol" title="Select End of Line Sequence" onClick={() => void chooseEol()}>
        {eolLabel(doc.eol)}
      </button>
      {status && <span data-status="language">{status.language}</span>}
      {doc.dirty && <span className="zv-dirty-label">Unsaved</span>}
    </div>
  );
}
