// The settings that installed editor extensions contribute (`contributes.configuration`): their
// definitions as the settings page shows them, the check of a value against its declared type, and the
// "@ext:" search that narrows the page to them.

import type { SettingDef } from "./model";

export type ExtensionValueSpec =
  | { type: "boolean"; nullable?: boolean }
  | { type: "number"; integer: boolean; min?: number; max?: number; nullable?: boolean }
  | { type: "string"; maxLength?: number; nullable?: boolean }
  | { type: "enum"; values: readonly string[]; labels?: Readonly<Record<string, string>>; nullable?: boolean }
  | { type: "array"; nullable?: boolean }
  | { type: "object"; nullable?: boolean }
  // Several types or none declared: any JSON value, edited as JSON text.
  | { type: "json" };

export interface ExtensionSettingDef {
  key: string;
  // Always "Extensions": the page lists them in that section.
  section: string;
  label: string;
  description: string;
  summary?: string;
  spec: ExtensionValueSpec;
  default: unknown;
  extensionId: string;
  extensionName: string;
}

export interface ContributingExtension {
  id: string;
  displayName?: string;
  manifest: unknown;
}

export const EXTENSIONS_SECTION = "Extensions";
const DEFAULT_STRING_LIMIT = 10000;

const record = (value: unknown): Record<string, unknown> | null =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const finite = (value: unknown): number | undefined => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

// "editor.maxTokenCount" → "Max Token Count": the last part of the key, its words capitalised.
export function labelOfKey(key: string): string {
  const last = key.split(".").pop() ?? key;
  const words = last
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/[_-]+/g, " ")
    .trim();
  return words.replace(/\b\w/g, (c) => c.toUpperCase()) || key;
}

function specOf(property: Record<string, unknown>): ExtensionValueSpec {
  const declared = Array.isArray(property.type) ? property.type.filter((t): t is string => typeof t === "string") : text(property.type) ? [text(property.type)!] : [];
  const nullable = declared.includes("null");
  const types = declared.filter((t) => t !== "null");
  const extra = nullable ? { nullable: true } : {};
  if (Array.isArray(property.enum) && property.enum.length > 0 && property.enum.every((v) => typeof v === "string") && (types.length === 0 || types[0] === "string")) {
    const values = property.enum as string[];
    const names = Array.isArray(property.enumItemLabels) ? property.enumItemLabels : [];
    const labels = Object.fromEntries(values.map((v, i) => [v, typeof names[i] === "string" ? (names[i] as string) : v]));
    return { type: "enum", values, labels, ...extra };
  }
  if (types.length !== 1) return { type: "json" };
  switch (types[0]) {
    case "boolean":
      return { type: "boolean", ...extra };
    case "number":
    case "integer":
      return { type: "number", integer: types[0] === "integer", min: finite(property.minimum), max: finite(property.maximum), ...extra };
    case "string":
      return { type: "string", maxLength: finite(property.maxLength), ...extra };
    case "array":
      return { type: "array", ...extra };
    case "object":
      return { type: "object", ...extra };
    default:
      return { type: "json" };
  }
}

// The default an extension declares, else the empty value of its type, as VS Code gives extensions.
function defaultOf(property: Record<string, unknown>, spec: ExtensionValueSpec): unknown {
  if ("default" in property) return property.default;
  switch (spec.type) {
    case "boolean":
      return false;
    case "number":
      return 0;
    case "string":
      return "";
    case "enum":
      return spec.values[0];
    case "array":
      return [];
    case "object":
      return {};
    default:
      return null;
  }
}

// Every property of every configuration section of each extension, in manifest order. A key claimed
// by a built-in setting or by an earlier extension keeps its first owner.
export function extensionSettingDefs(extensions: readonly ContributingExtension[], taken: (key: string) => boolean = () => false): ExtensionSettingDef[] {
  const out: ExtensionSettingDef[] = [];
  const seen = new Set<string>();
  for (const extension of extensions) {
    const configuration = record(extension.manifest)?.contributes;
    const raw = record(configuration)?.configuration;
    const sections = Array.isArray(raw) ? raw : raw ? [raw] : [];
    const name = extension.displayName || extension.id;
    for (const section of sections) {
      const properties = record(record(section)?.properties);
      if (!properties) continue;
      const title = text(record(section)?.title) || name;
      for (const [key, value] of Object.entries(properties)) {
        if (!key || seen.has(key) || taken(key)) continue;
        const property = record(value) ?? {};
        const spec = specOf(property);
        const description = text(property.markdownDescription) ?? text(property.description) ?? "";
        seen.add(key);
        out.push({
          key,
          section: EXTENSIONS_SECTION,
          label: `${title} › ${labelOfKey(key)}`,
          description,
          spec,
          default: defaultOf(property, spec),
          extensionId: extension.id,
          extensionName: name,
        });
      }
    }
  }
  return out;
}

const isPlainObject = (value: unknown) => !!value && typeof value === "object" && !Array.isArray(value);

// The value when it meets the declared type, else undefined. Null passes where the type allows it.
export function validateExtensionValue(spec: ExtensionValueSpec, value: unknown): unknown {
  if (value === undefined) return undefined;
  if (value === null) return spec.type === "json" || spec.nullable ? null : undefined;
  switch (spec.type) {
    case "boolean":
      return typeof value === "boolean" ? value : undefined;
    case "number": {
      if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
      if (spec.integer && !Number.isInteger(value)) return undefined;
      if (spec.min !== undefined && value < spec.min) return undefined;
      if (spec.max !== undefined && value > spec.max) return undefined;
      return value;
    }
    case "string":
      return typeof value === "string" && value.length <= (spec.maxLength ?? DEFAULT_STRING_LIMIT) ? value : undefined;
    case "enum":
      return typeof value === "string" && spec.values.includes(value) ? value : undefined;
    case "array":
      return Array.isArray(value) ? value : undefined;
    case "object":
      return isPlainObject(value) ? value : undefined;
    case "json":
      return value;
  }
}

// The value a number field's text stands for: an empty field is null where the type allows null
// (`["number", "null"]`, often with the default null: "not set"), else no value.
export function numberFieldValue(spec: Extract<ExtensionValueSpec, { type: "number" }>, text: string): unknown {
  if (text.trim() === "") return spec.nullable ? null : undefined;
  return Number(text);
}

// What a number field should say when its text is refused.
export function numberProblem(spec: Extract<ExtensionValueSpec, { type: "number" }>): string {
  const kind = spec.integer ? "a whole number" : "a number";
  if (spec.min !== undefined && spec.max !== undefined) return `Must be ${spec.min}–${spec.max}`;
  if (spec.min !== undefined) return `Must be ${kind} of at least ${spec.min}`;
  if (spec.max !== undefined) return `Must be ${kind} of at most ${spec.max}`;
  return `Must be ${kind}`;
}

// The text a JSON field shows for a value, and the value a JSON field's text stands for (undefined
// when the text is not JSON).
export function jsonText(value: unknown): string {
  return value === undefined ? "" : JSON.stringify(value, null, 2);
}

export function parseJsonField(textValue: string): unknown {
  try {
    return JSON.parse(textValue);
  } catch {
    return undefined;
  }
}

// A search "@ext:<id> words": only the settings of that extension (any extension when the id is
// empty), then the words as a plain search. Null when the search does not begin with "@ext:".
export function extensionFilter(query: string): { extensionId: string; rest: string } | null {
  const trimmed = query.trim();
  if (!trimmed.toLowerCase().startsWith("@ext:")) return null;
  const after = trimmed.slice(5);
  const space = after.search(/\s/);
  const extensionId = space < 0 ? after : after.slice(0, space);
  return { extensionId, rest: space < 0 ? "" : after.slice(space + 1).trim() };
}

export function isExtensionDef(def: SettingDef | ExtensionSettingDef): def is ExtensionSettingDef {
  return "extensionId" in def;
}
