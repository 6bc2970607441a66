// The language ids the editor knows, each once: a language registered again (an extension that adds
// file names to "c" or "cpp") is listed by the editor once per registration.
export function languageIds(languages: readonly { id: string }[]): string[] {
  return [...new Set(languages.map((l) => l.id))];
}
