// Memory notes as the back end answers them, the listing split into the groups the view shows, the
// text check repeated from the back end for messages while typing, and the preview's summary lines.

import type { MemoryEntry, MemoryKind, MemoryListing, MemoryPrompt, MemoryScope, SavedMemoryEntry } from "../../api";

export type { MemoryEntry, MemoryKind, MemoryListing, MemoryPrompt, MemoryScope, SavedMemoryEntry };

export const KINDS: { id: MemoryKind; label: string }[] = [
  { id: "note", label: "Note" },
  { id: "verified", label: "Verified" },
  { id: "guess", label: "Unverified" },
];

export const kindLabel = (kind: MemoryKind) => KINDS.find((k) => k.id === kind)?.label ?? kind;

export const TEXT_LIMIT = 2000;
export const PREVIEW_BUDGET = 6000;

export interface MemoryGroup {
  // "workspace", "agent:<id>" or "mission:<id>": stable across reloads, for keys and test hooks.
  key: string;
  scope: MemoryScope;
  scopeId: string;
  title: string;
  entries: MemoryEntry[];
}

// The listing's entries in its own order (folder, teammates, missions), one group per scope id.
// A teammate's group is named after the teammate, a mission's after its objective; notes of a
// teammate or mission that is gone keep its id.
export function groupEntries(
  listing: MemoryListing,
  teammateNames: Map<string, string>,
  missionObjectives: Map<string, string> = new Map(),
): MemoryGroup[] {
  const groups: MemoryGroup[] = [];
  const byKey = new Map<string, MemoryGroup>();
  for (const entry of listing.entries) {
    const key = entry.scope === "workspace" ? "workspace" : `${entry.scope}:${entry.scopeId}`;
    let group = byKey.get(key);
    if (!group) {
      group = { key, scope: entry.scope, scopeId: entry.scopeId, title: groupTitle(entry, teammateNames, missionObjectives), entries: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.entries.push(entry);
  }
  return groups;
}

function groupTitle(entry: MemoryEntry, teammateNames: Map<string, string>, missionObjectives: Map<string, string>): string {
  if (entry.scope === "workspace") return "This folder";
  if (entry.scope === "agent") {
    const name = teammateNames.get(entry.scopeId);
    return name ? `Teammate: ${name}` : `Teammate ${entry.scopeId}`;
  }
  const objective = missionObjectives.get(entry.scopeId);
  return objective ? `Mission: ${shortObjective(objective)}` : `Mission ${entry.scopeId}`;
}

const OBJECTIVE_SHOWN = 80;

// An objective's first line, cut at a word near the limit: a heading, not the whole brief.
export function shortObjective(objective: string): string {
  const line = objective.trim().split("\n")[0].trim();
  if ([...line].length <= OBJECTIVE_SHOWN) return line;
  const cut = [...line].slice(0, OBJECTIVE_SHOWN).join("");
  const space = cut.lastIndexOf(" ");
  return `${(space > OBJECTIVE_SHOWN / 2 ? cut.slice(0, space) : cut).trimEnd()}…`;
}

// Characters as the back end counts them: Unicode scalar values.
const charCount = (text: string) => [...text].length;

// The back end's refusals of a note's text, so the editor can say them before saving.
export function memoryTextProblem(text: string): string | null {
  const cleaned = text.replaceAll("\r\n", "\n").replaceAll("\r", "\n").trim();
  if (!cleaned) return "a memory entry needs some text";
  if (charCount(cleaned) > TEXT_LIMIT) return `a memory entry is at most ${TEXT_LIMIT} characters`;
  for (const ch of cleaned) {
    const code = ch.codePointAt(0)!;
    if (code !== 0x09 && code !== 0x0a && (code < 0x20 || (code >= 0x7f && code <= 0x9f))) {
      return "a memory entry cannot contain control characters";
    }
  }
  return null;
}

// What was hidden from a saved note, for a toast: "Hidden before saving: 2 GitHub tokens, 1 Bearer token".
export function redactionNotice(redacted: Record<string, number>): string | null {
  const parts = Object.entries(redacted)
    .filter(([, n]) => n > 0)
    .map(([label, n]) => `${n} ${n === 1 ? label : `${label}s`}`);
  return parts.length ? `Hidden before saving: ${parts.join(", ")}` : null;
}

// One line under the preview: how much of the budget the text takes and what did not fit.
export function previewSummary(prompt: MemoryPrompt): string {
  if (prompt.text === null) {
    return prompt.leftOut > 0
      ? `None of the ${prompt.leftOut} enabled notes fit into ${PREVIEW_BUDGET} characters`
      : "New agents get no memory: no enabled notes apply";
  }
  const notes = `${prompt.ids.length} note${prompt.ids.length === 1 ? "" : "s"}`;
  const used = `${charCount(prompt.text)} of ${PREVIEW_BUDGET} characters`;
  const left = prompt.leftOut > 0 ? `, ${prompt.leftOut} left out` : "";
  return `${notes}, ${used}${left}`;
}

export function entryUsed(prompt: MemoryPrompt | null, id: number): boolean {
  return !!prompt && prompt.ids.includes(id);
}
