// Loading a language's mode (its tokenizer, brackets and comments) ahead of its first file. The code
// editor loads a mode when a model of that language first appears, and a file's model made before
// its mode has come in is drawn once without it and again, all over, with it: for a large file the
// second drawing is as long as the first. The code editor registers the warmer once it is loaded.
import { basename, extensionOf } from "../common/paths";

export interface WarmOptions {
  // Only modes that are a tokenizer and nothing more: a file merely listed must not start a
  // language's services (the script languages' workers).
  tokenizerOnly?: boolean;
}
type Warmer = (path: string, options: WarmOptions) => void;

let warmer: Warmer | null = null;

// Listed files waiting for the code editor, one per kind of name (`.c`, `.py`, `Makefile`).
const waiting = new Map<string, string>();
// Kinds of name already handed to the warmer.
const handed = new Set<string>();
// A folder of many kinds of file loads the modes of the first few only.
const MAX_LISTED_KINDS = 12;
const MAX_LISTED_SCANNED = 2000;
let timer: ReturnType<typeof setTimeout> | null = null;

export function setLanguageWarmer(warm: Warmer | null): void {
  warmer = warm;
  scheduleListed();
}

// The mode of a file about to open, at once.
export function warmLanguageOf(path: string): void {
  warmer?.(path, {});
}

// The kind of a file's name its language is told by: its extension, or the whole name without one.
export function nameKind(path: string): string {
  const extension = extensionOf(path);
  return extension ? `.${extension}` : basename(path).toLowerCase();
}

// The entries a folder listing shows: their files' languages' modes load once the code editor has
// loaded, one per task, so the first file of each opened later draws once.
export function warmLanguagesOfListed(entries: readonly { path: string; kind: "dir" | "file" }[]): void {
  // The first entries of a listing tell its kinds well enough; a folder of many thousand files of one
  // kind is not read through again at every listing.
  const scanned = Math.min(entries.length, MAX_LISTED_SCANNED);
  for (let i = 0; i < scanned && handed.size + waiting.size < MAX_LISTED_KINDS; i++) {
    const entry = entries[i];
    if (entry.kind !== "file") continue;
    const kind = nameKind(entry.path);
    if (!handed.has(kind) && !waiting.has(kind)) waiting.set(kind, entry.path);
  }
  scheduleListed();
}

function scheduleListed(): void {
  if (!warmer || timer !== null || waiting.size === 0) return;
  timer = setTimeout(() => {
    timer = null;
    const next = waiting.entries().next();
    if (next.done) return;
    const [kind, path] = next.value;
    waiting.delete(kind);
    handed.add(kind);
    warmer?.(path, { tokenizerOnly: true });
    scheduleListed();
  }, 0);
}
