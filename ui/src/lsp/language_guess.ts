// The editor's language of a file told from its name alone, before its text is read: an exact file
// name first, then the longest matching extension (letter case ignored), as the editor itself
// decides for a file whose first line says nothing.

export interface LanguageNames {
  id: string;
  extensions?: string[];
  filenames?: string[];
}

export function languageOfPath(path: string, languages: readonly LanguageNames[]): string | null {
  const name = path.slice(path.lastIndexOf("/") + 1);
  for (const language of languages) if (language.filenames?.includes(name)) return language.id;
  const lower = name.toLowerCase();
  let best: { id: string; length: number } | null = null;
  for (const language of languages) {
    for (const extension of language.extensions ?? []) {
      const ext = extension.toLowerCase();
      if (!ext || !lower.endsWith(ext) || lower.length === ext.length) continue;
      if (!best || ext.length > best.length) best = { id: language.id, length: ext.length };
    }
  }
  return best?.id ?? null;
}
