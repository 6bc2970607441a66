// How the Extensions view reads the registry's answers: result rows with their install state, the
// VS Code extensions still to install, and the summary of a batch of installs.

import type { ExtensionSummary, ExtensionUpdate, VscodeExtensionPair } from "../../api/ext_registry_types";

// The back end refuses longer searches; the view says so before asking.
export const MAX_SEARCH_BYTES = 200;

export type RowAction = "install" | "update" | "installed";

export interface ResultRow {
  id: string;
  displayName: string;
  publisher: string;
  version: string;
  description: string;
  downloadsText: string;
  ratingText: string;
  iconUrl: string | null;
  verified: boolean;
  deprecated: boolean;
  action: RowAction;
  // The version an update or install would bring, for the button's title.
  installedVersion: string | null;
}

// Installed extensions by lower-cased id (ids are compared without regard to case), with their version.
export type InstalledIndex = Map<string, string>;

export function installedIndex(list: { id: string; version: string }[]): InstalledIndex {
  return new Map(list.map((item) => [item.id.toLowerCase(), item.version]));
}

export function searchTooLong(query: string): boolean {
  return new TextEncoder().encode(query).length > MAX_SEARCH_BYTES;
}

// 999, 1.2K, 12K, 3.4M: short enough for a result row.
export function downloadsText(count: number): string {
  if (count < 1000) return String(count);
  const [value, unit] = count < 1_000_000 ? [count / 1000, "K"] : [count / 1_000_000, "M"];
  const shown = value < 10 ? value.toFixed(1).replace(/\.0$/, "") : String(Math.floor(value));
  return shown + unit;
}

export function ratingText(rating: number | null): string {
  return rating === null ? "" : `★ ${rating.toFixed(1)}`;
}

export function resultRow(item: ExtensionSummary, installed: InstalledIndex, updates: ExtensionUpdate[]): ResultRow {
  const key = item.id.toLowerCase();
  const installedVersion = installed.get(key) ?? null;
  let action: RowAction = "install";
  if (installedVersion !== null) {
    action = updates.some((update) => update.id.toLowerCase() === key) ? "update" : "installed";
  }
  return {
    id: item.id,
    displayName: item.displayName,
    publisher: item.namespace,
    version: item.version,
    description: item.description,
    downloadsText: downloadsText(item.downloads),
    ratingText: ratingText(item.rating),
    iconUrl: item.iconUrl,
    verified: item.verified,
    deprecated: item.deprecated,
    action,
    installedVersion,
  };
}

// The VS Code extensions not installed here yet, in the list's order.
export function vscodeMissing(pairs: VscodeExtensionPair[], installed: InstalledIndex): VscodeExtensionPair[] {
  return pairs.filter(([id]) => !installed.has(id.toLowerCase()));
}

// The ids an install brought in: its answer is the list, or a record holding it as "installed".
export function installedIds(answer: unknown): string[] {
  const list = Array.isArray(answer) ? answer : (answer as { installed?: unknown } | null)?.installed;
  return Array.isArray(list) ? list.filter((item): item is string => typeof item === "string") : [];
}

export interface InstallOutcome {
  id: string;
  // The ids the install brought in (the extension and its dependencies), or the failure's message.
  installed?: string[];
  error?: string;
}

// One line for the end of "Install All" or "Update All".
export function installSummary(outcomes: InstallOutcome[]): { kind: "info" | "warning" | "error"; text: string } {
  const failed = outcomes.filter((outcome) => outcome.error !== undefined);
  const done = outcomes.length - failed.length;
  const noun = (n: number) => (n === 1 ? "extension" : "extensions");
  if (failed.length === 0) return { kind: "info", text: `Installed ${done} ${noun(done)}.` };
  const reasons = failed.map((outcome) => `${outcome.id} (${outcome.error})`).join(", ");
  const text = `Installed ${done} ${noun(done)}; ${failed.length} failed: ${reasons}`;
  return { kind: done === 0 ? "error" : "warning", text };
}
