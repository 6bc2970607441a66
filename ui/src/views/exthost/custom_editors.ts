// The custom editors that editor extensions contribute (`customEditors` in their manifests) and which
// of them claims a file: each selector's file-name pattern is scored against the path (10 for an
// exact name, 5 for a match with wildcards, 0 for none) and the best "default" editor wins.

import type { InstalledExtension } from "../../exthost/installed";

export interface CustomEditorContribution {
  viewType: string;
  displayName: string;
  extensionId: string;
  patterns: string[];
  // "option" editors are offered only when asked for by name, never chosen for a plain open.
  priority: "default" | "builtin" | "option";
}

// A manifest gives the priority as a word, or per kind of editor ({textEditor, diffEditor}); only the
// text editor's counts here. "default" and "builtin" (the editor an extension ships for files the
// workbench has no editor of its own for, as media-preview's image, audio and video previews) open
// the file; anything else leaves it to the text editor.
function textEditorPriority(priority: unknown): "default" | "builtin" | "option" {
  const value = priority && typeof priority === "object" ? (priority as { textEditor?: unknown }).textEditor : priority;
  if (value === undefined || value === "default") return "default";
  return value === "builtin" ? "builtin" : "option";
}

export function contributedCustomEditors(list: InstalledExtension[], off: (id: string) => boolean): CustomEditorContribution[] {
  const out: CustomEditorContribution[] = [];
  for (const extension of list) {
    if (off(extension.id)) continue;
    const editors = (extension.manifest as { contributes?: { customEditors?: unknown } }).contributes?.customEditors;
    if (!Array.isArray(editors)) continue;
    for (const editor of editors) {
      if (!editor || typeof editor.viewType !== "string" || !Array.isArray(editor.selector)) continue;
      const patterns = editor.selector
        .map((s: { filenamePattern?: unknown } | null) => s?.filenamePattern)
        .filter((p: unknown): p is string => typeof p === "string" && p.length > 0);
      if (!patterns.length) continue;
      out.push({
        viewType: editor.viewType,
        displayName: typeof editor.displayName === "string" ? editor.displayName : editor.viewType,
        extensionId: extension.id,
        patterns,
        priority: textEditorPriority(editor.priority),
      });
    }
  }
  return out;
}

const escape = (text: string) => text.replace(/[.+^$()|[\]\\]/g, "\\$&");

// A glob as extensions write them: "*" and "?" within one path segment, "**" across segments, and
// "{a,b}" alternatives. Matched case-insensitively, as file names on a desktop often differ in case.
export function globToRegExp(glob: string): RegExp {
  let out = "";
  for (let i = 0; i < glob.length; i++) {
    const ch = glob[i];
    if (ch === "*" && glob[i + 1] === "*") {
      i++;
      if (glob[i + 1] === "/") {
        i++;
        out += "(?:.*/)?";
      } else {
        out += ".*";
      }
    } else if (ch === "*") out += "[^/]*";
    else if (ch === "?") out += "[^/]";
    else if (ch === "{") {
      const end = glob.indexOf("}", i);
      if (end < 0) {
        out += "\\{";
        continue;
      }
      out += `(?:${glob
        .slice(i + 1, end)
        .split(",")
        .map(escape)
        .join("|")})`;
      i = end;
    } else out += escape(ch);
  }
  return new RegExp(`^${out}$`, "i");
}

// A pattern without "/" is matched against the file's name, one with "/" against its whole path.
export function patternScore(pattern: string, path: string): number {
  const target = pattern.includes("/") ? path : path.slice(path.lastIndexOf("/") + 1);
  if (!globToRegExp(pattern).test(target)) return 0;
  return /[*?{]/.test(pattern) ? 5 : 10;
}

export function customEditorFor(path: string, editors: CustomEditorContribution[]): CustomEditorContribution | null {
  let best: CustomEditorContribution | null = null;
  let bestScore = 0;
  for (const editor of editors) {
    if (editor.priority === "option") continue;
    // A "default" editor goes before a "builtin" one for the same files, as a user's extension
    // goes before the one shipped for them.
    const score = Math.max(0, ...editor.patterns.map((p) => patternScore(p, path))) * 2 + (editor.priority === "default" && editor.patterns.length ? 1 : 0);
    if (score > 1 && score > bestScore) {
      best = editor;
      bestScore = score;
    }
  }
  return best;
}
