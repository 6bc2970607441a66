// JSON with comments and trailing commas: reading it, and changing one key of a file in place so the
// user's comments, key order and keys this version does not know all survive the edit.

import { applyEdits, modify, parse, printParseErrorCode, type ParseError } from "jsonc-parser";

export function parseJsonc(text: string): unknown {
  const errors: ParseError[] = [];
  const value = parse(text, errors, { allowTrailingComma: true, disallowComments: false, allowEmptyContent: true });
  if (errors.length) {
    const first = errors[0];
    throw new Error(`${printParseErrorCode(first.error)} at offset ${first.offset}`);
  }
  return value;
}

// The text with `key` set to `value` (undefined removes it). An empty text starts a new object; a
// text that is not a JSON object is refused rather than overwritten, so a hand-written file is never
// lost to a settings click. New files are indented by two spaces and end with a newline.
export function setJsoncKey(text: string, key: string, value: unknown): string {
  const base = text.trim() === "" ? "{}\n" : text;
  const parsed = parseJsonc(base);
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) throw new Error("the file does not hold a JSON object");
  const edits = modify(base, [key], value, { formattingOptions: { insertSpaces: true, tabSize: 2, eol: "\n" } });
  const out = applyEdits(base, edits);
  return out.endsWith("\n") ? out : out + "\n";
}
