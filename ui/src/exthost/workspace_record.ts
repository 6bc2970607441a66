// The records the extension host is told about the window: the workspace (with its id), the theme's kind.

import { fileUri } from "../lsp/convert";

export interface WorkspaceRecord {
  id: string | null;
  name: string | null;
  folders: { uri: string; name: string; index: number }[];
  trusted: boolean;
}

function fnv(text: string, start: number, prime: number): number {
  let h = start >>> 0;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), prime) >>> 0;
  return h >>> 0;
}

const hex8 = (n: number) => n.toString(16).padStart(8, "0");

// The same folders spelled with other letter case or backslashes give the same id.
export function workspaceId(roots: string[]): string | null {
  if (roots.length === 0) return null;
  const key = roots.map((r) => r.replace(/\\/g, "/").toLowerCase()).join("|");
  return hex8(fnv(key, 2166136261, 16777619)) + hex8(fnv(key, 16777619, 2166136261));
}

const lastComponent = (path: string) => {
  const parts = path.replace(/\\/g, "/").split("/").filter(Boolean);
  return parts[parts.length - 1] ?? path;
};

export function workspaceRecord(roots: string[], trust: string): WorkspaceRecord {
  return {
    id: workspaceId(roots),
    name: roots.length ? lastComponent(roots[0]) : null,
    folders: roots.map((root, index) => ({ uri: fileUri(root), name: lastComponent(root), index })),
    trusted: roots.length === 0 || trust === "trusted",
  };
}

// 1 light, 2 dark, 3 high-contrast dark, 4 high-contrast light.
export function themeKind(themeId: string): number {
  if (themeId.includes("contrast")) return themeId.includes("light") ? 4 : 3;
  return themeId.includes("light") ? 1 : 2;
}
