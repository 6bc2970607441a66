// The words of a localised extension manifest: package.json names its texts as "%key%" and the
// package.nls files hold them, package.nls.{language}.json for the display language before the
// package.nls.json every localised package carries. Resolved once, where the page reads the installed
// list, so the palette, the Extensions view, the settings and the extension host all see words.

export type NlsBundle = Record<string, string>;

const PLACEHOLDER = /^%([^%\s]+)%$/;

// A bundle file's entries: a text, or {message, comment} as translation tools write them.
export function parseNlsBundle(text: string | null): NlsBundle {
  if (!text) return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  const out: NlsBundle = {};
  for (const [key, entry] of Object.entries(value as Record<string, unknown>)) {
    if (typeof entry === "string") out[key] = entry;
    else if (entry && typeof entry === "object" && typeof (entry as { message?: unknown }).message === "string") {
      out[key] = (entry as { message: string }).message;
    }
  }
  return out;
}

// The bundle file names to try for a display language, most specific first: "pt-BR" asks for pt-br,
// then pt. English is the default bundle's own language.
export function nlsFileNames(language: string): string[] {
  const lowered = language.trim().toLowerCase().replace(/_/g, "-");
  const names: string[] = [];
  if (lowered && /^[a-z0-9-]+$/.test(lowered) && lowered !== "en" && !lowered.startsWith("en-")) {
    names.push(`package.nls.${lowered}.json`);
    const base = lowered.split("-")[0];
    if (base !== lowered) names.push(`package.nls.${base}.json`);
  }
  return names;
}

// Whether any text of the manifest is a placeholder, so that an unlocalised package costs no reads.
export function hasPlaceholders(value: unknown): boolean {
  if (typeof value === "string") return PLACEHOLDER.test(value);
  if (Array.isArray(value)) return value.some(hasPlaceholders);
  if (value && typeof value === "object") return Object.values(value).some(hasPlaceholders);
  return false;
}

// A copy of the manifest with every text that is exactly one placeholder replaced by the first bundle
// that has its key; a key no bundle has keeps its placeholder, as the package wrote it.
export function localizeManifest<T>(value: T, bundles: readonly NlsBundle[]): T {
  if (typeof value === "string") {
    const match = PLACEHOLDER.exec(value);
    if (!match) return value;
    for (const bundle of bundles) {
      if (Object.prototype.hasOwnProperty.call(bundle, match[1])) return bundle[match[1]] as T;
    }
    return value;
  }
  if (Array.isArray(value)) return value.map((entry) => localizeManifest(entry, bundles)) as T;
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [key, entry] of Object.entries(value)) out[key] = localizeManifest(entry, bundles);
    return out as T;
  }
  return value;
}
