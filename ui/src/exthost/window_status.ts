// What extensions put in the status bar: their items, their language status items and the progress
// they show in the window (progress in notifications goes to toasts instead). Keyed by the host's
// handles; a record of null removes an item.

import { create } from "zustand";

export interface StatusItemRecord {
  id: string;
  extensionId: string | null;
  name: string | null;
  text: string;
  tooltip: string | null;
  color: { id: string } | string | null;
  backgroundColor: { id: string } | string | null;
  alignment: 1 | 2;
  priority: number;
  ariaLabel: string | null;
  command: { id: string; title: string; ref: string } | null;
}

export interface LanguageStatusRecord {
  id: string;
  extensionId: string | null;
  name: string | null;
  text: string;
  detail: string | null;
  severity: 0 | 1 | 2;
  busy: boolean;
  languages: string[];
  command: { id: string; title: string; ref: string } | null;
}

export interface WindowProgress {
  title: string | null;
  message: string | null;
  extensionId: string | null;
}

interface WindowStatus {
  items: Record<string, StatusItemRecord>;
  languages: Record<string, LanguageStatusRecord>;
  progress: Record<string, WindowProgress>;
}

export const useWindowStatus = create<WindowStatus>(() => ({ items: {}, languages: {}, progress: {} }));

function put<K extends keyof WindowStatus>(key: K, handle: string, value: WindowStatus[K][string] | null): void {
  useWindowStatus.setState((s) => {
    const next = { ...s[key] } as Record<string, unknown>;
    if (value === null) delete next[handle];
    else next[handle] = value;
    return { [key]: next } as Partial<WindowStatus>;
  });
}

export const setStatusItem = (handle: string, record: StatusItemRecord | null) => put("items", handle, record);
export const setLanguageStatus = (handle: string, record: LanguageStatusRecord | null) => put("languages", handle, record);
export const setWindowProgress = (handle: string, progress: WindowProgress | null) => put("progress", handle, progress);

export function resetWindowStatus(): void {
  useWindowStatus.setState({ items: {}, languages: {}, progress: {} });
}

// Left items first, then right ones; within a side a higher priority stands further left.
export function orderedStatusItems(items: Record<string, StatusItemRecord>): [string, StatusItemRecord][] {
  return Object.entries(items).sort(([ha, a], [hb, b]) => a.alignment - b.alignment || b.priority - a.priority || ha.localeCompare(hb));
}

export type TextPart = { text: string } | { icon: string; spin: boolean };

// A status text with "$(name)" icons ("$(name~spin)" turning) cut into text and icon parts; "\$("
// stays as text.
export function iconParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let plain = "";
  const pattern = /\\\$\(|\$\(([a-z0-9-]+)(~spin)?\)/gi;
  let at = 0;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    plain += text.slice(at, match.index);
    at = match.index + match[0].length;
    if (!match[1]) {
      plain += "$(";
      continue;
    }
    if (plain) parts.push({ text: plain });
    plain = "";
    parts.push({ icon: match[1].toLowerCase(), spin: !!match[2] });
  }
  plain += text.slice(at);
  if (plain) parts.push({ text: plain });
  return parts;
}

// The language status items for a language (all of them when no editor tells its language).
export function languageItemsFor(items: Record<string, LanguageStatusRecord>, language: string | null): [string, LanguageStatusRecord][] {
  return Object.entries(items).filter(([, item]) => language === null || item.languages.length === 0 || item.languages.includes(language));
}
