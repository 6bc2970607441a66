// The two choices about how a text file is stored that the status bar and the palette both offer: its
// line ends (applied to the text at once, written with the next save) and its encoding (written now).

import { pick } from "../../ui/notify";
import { docOf, saveDocument, setEncoding, setEol } from "./documents";
import { ENCODINGS, type Encoding, type Eol } from "./encodings";

export async function chooseEol(path: string): Promise<void> {
  const doc = docOf(path);
  if (!doc) return;
  const picked = await pick<Eol>("Select End of Line Sequence", [
    { label: "LF", detail: doc.eol === "lf" ? "current" : undefined, value: "lf" },
    { label: "CRLF", detail: doc.eol === "crlf" ? "current" : undefined, value: "crlf" },
  ]);
  if (picked && picked !== docOf(path)?.eol) setEol(path, picked);
}

// A save that does not reach the disk keeps the encoding the file is stored in, so the status bar
// and the next save do not claim one the file does not have.
export async function saveInEncoding(path: string, encoding: Encoding): Promise<boolean> {
  const before = docOf(path)?.encoding;
  if (!before) return false;
  setEncoding(path, encoding);
  const saved = await saveDocument(path);
  if (!saved && docOf(path)?.encoding === encoding) setEncoding(path, before);
  return saved;
}

export async function chooseEncodingAndSave(path: string): Promise<void> {
  const doc = docOf(path);
  if (!doc) return;
  const picked = await pick<Encoding>(
    "Save with Encoding",
    ENCODINGS.map((e) => ({ label: e.label, detail: e.id === doc.encoding ? "current" : undefined, value: e.id })),
  );
  if (picked) await saveInEncoding(path, picked);
}
