// The text encodings files are read and written in, with the names the status bar shows.

export type Encoding = "utf8" | "utf8bom" | "utf16le" | "utf16be";

export const ENCODINGS: readonly { id: Encoding; label: string }[] = [
  { id: "utf8", label: "UTF-8" },
  { id: "utf8bom", label: "UTF-8 with BOM" },
  { id: "utf16le", label: "UTF-16 LE" },
  { id: "utf16be", label: "UTF-16 BE" },
];

export function encodingLabel(id: string): string {
  return ENCODINGS.find((e) => e.id === id)?.label ?? id;
}

export function isEncoding(value: unknown): value is Encoding {
  return ENCODINGS.some((e) => e.id === value);
}

export type Eol = "lf" | "crlf";

export function eolLabel(eol: Eol): string {
  return eol === "crlf" ? "CRLF" : "LF";
}

// The message shown instead of the editor when a file cannot be opened as text, by error kind.
export function openFailureText(kind: string | undefined): string {
  switch (kind) {
    case "Binary":
      return "This file is binary and cannot be shown as text.";
    case "TooLarge":
      return "This file is too large to open in the editor.";
    case "Encoding":
      return "This file is not UTF-8 or UTF-16 text.";
    case "NotFound":
      return "This file no longer exists.";
    default:
      return "The file could not be opened.";
  }
}

// The edits a save applies first when the settings ask for them: trailing white space removed from
// every line, and a final line end added. Works on the text's own line ends.
export function prepareSaveText(text: string, eol: Eol, trimTrailing: boolean, finalNewline: boolean): string {
  let out = text;
  if (trimTrailing) out = out.replace(/[ \t]+(?=\r?\n|$)/g, "");
  if (finalNewline && out.length > 0 && !out.endsWith("\n")) out += eol === "crlf" ? "\r\n" : "\n";
  return out;
}
