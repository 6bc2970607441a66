// The installed editor extensions with their manifests in words: `ext_installed`, then, for each
// package that names its texts by placeholder, its package.nls files read through `ext_read_text`.
// Both lists of installed extensions on the page read through here.

import { api } from "../api";
import { hasPlaceholders, localizeManifest, nlsFileNames, parseNlsBundle, type NlsBundle } from "./manifest_l10n";

// What this module needs of a listed extension; the rest of the record passes through.
interface Listed {
  id: string;
  manifest: unknown;
  displayName?: string;
  description?: string;
}

async function readBundle(id: string, name: string): Promise<NlsBundle> {
  const text = await api.ext.ext_read_text<string>({ id, path: name }).catch(() => null);
  return parseNlsBundle(typeof text === "string" ? text : null);
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export async function localizeInstalled<T extends Listed>(extension: T, language: string): Promise<T> {
  if (!hasPlaceholders(extension.manifest)) return extension;
  const names = [...nlsFileNames(language), "package.nls.json"];
  const bundles = await Promise.all(names.map((name) => readBundle(extension.id, name)));
  const manifest = localizeManifest(extension.manifest, bundles) as Record<string, unknown> | null;
  const displayName = text(manifest?.displayName);
  const description = text(manifest?.description);
  return {
    ...extension,
    manifest,
    displayName: displayName && !displayName.startsWith("%") ? displayName : extension.displayName,
    description: description ?? extension.description,
  };
}

// Sorted again by the names now shown, as the back end sorts its list.
export async function readInstalled<T extends Listed>(language = navigator.language): Promise<T[]> {
  const answer = await api.ext.ext_installed<T[]>();
  const list = Array.isArray(answer) ? answer : [];
  const localized = await Promise.all(
    list.map((extension) =>
      extension && typeof extension.id === "string" ? localizeInstalled(extension, language) : Promise.resolve(extension),
    ),
  );
  const key = (extension: T) => (typeof extension?.displayName === "string" ? extension.displayName.toLowerCase() : "");
  return localized
    .map((extension, index) => ({ extension, index }))
    .sort((a, b) => (key(a.extension) < key(b.extension) ? -1 : key(a.extension) > key(b.extension) ? 1 : a.index - b.index))
    .map((entry) => entry.extension);
}
