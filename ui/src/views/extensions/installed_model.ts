// How the interface reads installed editor extensions: the rows of the installed list, what an
// extension's package.json contributes, its settings, and what to tell the user after an install.

import type { InstallOutcome, InstalledExtension } from "../../api/ext_install_types";

export interface InstalledRow {
  id: string;
  name: string;
  version: string;
  publisher: string;
  description: string;
  icon: string | null;
  disabled: boolean;
}

// Ids compare without regard to ASCII case, as the extensions folder names them.
export function sameExtension(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

export function isSwitchedOff(id: string, disabled: readonly string[]): boolean {
  return disabled.some((entry) => sameExtension(entry, id));
}

export function installedRows(list: InstalledExtension[], disabled: readonly string[]): InstalledRow[] {
  return list.map((item) => ({
    id: item.id,
    name: item.displayName || item.id,
    version: item.version,
    publisher: item.publisher,
    description: item.description,
    icon: item.icon,
    disabled: isSwitchedOff(item.id, disabled),
  }));
}

function record(value: unknown): Record<string, unknown> | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export interface FeatureGroup {
  title: string;
  items: string[];
}

// What the extension adds to the editor, by kind; kinds it does not contribute are left out.
export function extensionFeatures(manifest: unknown): FeatureGroup[] {
  const contributes = record(record(manifest)?.contributes);
  if (!contributes) return [];
  const groups: FeatureGroup[] = [];
  const add = (title: string, items: (string | null)[]) => {
    const kept = items.filter((item): item is string => item !== null);
    if (kept.length > 0) groups.push({ title, items: kept });
  };
  add(
    "Commands",
    list(contributes.commands).map((c) => {
      const command = record(c);
      const title = text(command?.title);
      const id = text(command?.command);
      return title && id ? `${title} (${id})` : (title ?? id);
    }),
  );
  add(
    "Languages",
    list(contributes.languages).map((l) => text(record(l)?.id)),
  );
  add(
    "Grammars",
    list(contributes.grammars).map((g) => text(record(g)?.scopeName)),
  );
  add(
    "Themes",
    list(contributes.themes).map((t) => text(record(t)?.label) ?? text(record(t)?.id)),
  );
  add(
    "Snippets",
    list(contributes.snippets).map((s) => text(record(s)?.language)),
  );
  add(
    "Keyboard shortcuts",
    list(contributes.keybindings).map((k) => {
      const binding = record(k);
      const key = text(binding?.key);
      const command = text(binding?.command);
      return key && command ? `${key}: ${command}` : null;
    }),
  );
  const views = record(contributes.views);
  add(
    "Views",
    views ? Object.values(views).flatMap((entries) => list(entries).map((v) => text(record(v)?.name))) : [],
  );
  return groups;
}

export interface SettingRow {
  key: string;
  type: string;
  defaultText: string;
  description: string;
}

// The settings the extension declares; `contributes.configuration` is one section or a list of them.
export function extensionSettings(manifest: unknown): SettingRow[] {
  const configuration = record(record(manifest)?.contributes)?.configuration;
  const sections = Array.isArray(configuration) ? configuration : configuration ? [configuration] : [];
  const rows: SettingRow[] = [];
  for (const section of sections) {
    const properties = record(record(section)?.properties);
    if (!properties) continue;
    for (const [key, value] of Object.entries(properties)) {
      const property = record(value) ?? {};
      const type = Array.isArray(property.type) ? property.type.join(" | ") : (text(property.type) ?? "");
      rows.push({
        key,
        type,
        defaultText: property.default === undefined ? "" : JSON.stringify(property.default),
        description: text(property.markdownDescription) ?? text(property.description) ?? "",
      });
    }
  }
  return rows;
}

// The value a setting has where it is stored: the workspace's, else the user's, else "" (the default
// applies).
export function currentValueText(key: string, user: Record<string, unknown>, workspace: Record<string, unknown>): string {
  if (key in workspace) return JSON.stringify(workspace[key]);
  if (key in user) return JSON.stringify(user[key]);
  return "";
}

// The toast after an install: what went in, and each dependency that did not.
export function installOutcomeMessages(outcome: InstallOutcome): { kind: "success" | "warning"; message: string }[] {
  const messages: { kind: "success" | "warning"; message: string }[] = [];
  if (outcome.installed.length > 0) messages.push({ kind: "success", message: `Installed ${outcome.installed.join(", ")}.` });
  for (const failure of outcome.failed) {
    messages.push({
      kind: "warning",
      message: `Could not install ${failure.id}, which ${failure.neededBy} needs: ${failure.error}`,
    });
  }
  return messages;
}

// "Installed 17 December 2026" style date of the marker, or null.
export function installedDate(ms: number | null): string | null {
  if (ms === null) return null;
  return new Date(ms).toLocaleDateString(undefined, { year: "numeric", month: "long", day: "numeric" });
}
