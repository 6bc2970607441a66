// What the settings page lists: the built-in settings by section, with the settings of installed
// editor extensions at the end of the "Extensions" section, and the search over all of them.

import { EXTENSIONS_SECTION, extensionFilter, isExtensionDef, type ExtensionSettingDef } from "./extension_settings";
import { COMMONLY_USED, SETTING_BY_KEY, SETTING_DEFS, type SettingDef, type Settings } from "./model";

export type AnyDef = SettingDef | ExtensionSettingDef;

export function settingMatches(def: AnyDef, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  const labels = def.spec.type === "enum" ? Object.values(def.spec.labels ?? {}).join(" ") : "";
  const owner = isExtensionDef(def) ? `${def.extensionId} ${def.extensionName}` : "";
  return [def.key, def.label, def.section, def.description, def.summary ?? "", labels, owner].some((t) => t.toLowerCase().includes(q));
}

export function foundText(count: number): string {
  return count === 0 ? "No settings found" : `${count} setting${count === 1 ? "" : "s"} found`;
}

export function pageSections(extensionDefs: readonly ExtensionSettingDef[]): { name: string; defs: AnyDef[] }[] {
  const out: { name: string; defs: AnyDef[] }[] = [{ name: "Commonly Used", defs: COMMONLY_USED.map((k) => SETTING_BY_KEY.get(k)!) }];
  for (const def of SETTING_DEFS) {
    let section = out.find((s) => s.name === def.section);
    if (!section) out.push((section = { name: def.section, defs: [] }));
    section.defs.push(def);
  }
  if (extensionDefs.length) {
    let section = out.find((s) => s.name === EXTENSIONS_SECTION);
    if (!section) out.push((section = { name: EXTENSIONS_SECTION, defs: [] }));
    section.defs.push(...extensionDefs);
  }
  return out;
}

// The rows a search shows: "@ext:<id>" keeps the settings of that extension (of every extension when
// no id follows), compared without case; the rest of the search filters as usual.
export function searchHits(query: string, extensionDefs: readonly ExtensionSettingDef[]): AnyDef[] {
  const only = extensionFilter(query);
  if (only) {
    const id = only.extensionId.toLowerCase();
    return extensionDefs.filter((d) => (!id || d.extensionId.toLowerCase() === id) && settingMatches(d, only.rest));
  }
  return [...SETTING_DEFS, ...extensionDefs].filter((d) => settingMatches(d, query));
}

// The value a row shows in a scope: the scope's own, else (in the workspace scope) the user's, else
// the default; and whether the scope holds a value.
export function rowValue(def: AnyDef, scope: "user" | "workspace", user: Settings, workspace: Settings): { value: unknown; modified: boolean } {
  const own = scope === "user" ? user : workspace;
  if (def.key in own) return { value: own[def.key], modified: true };
  if (scope === "workspace" && def.key in user) return { value: user[def.key], modified: false };
  return { value: def.default, modified: false };
}
