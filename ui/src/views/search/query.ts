// Building the search request and shaping its answer for the view.
import type { FileMatches, SearchForm } from "./store";

export const MAX_RESULTS = 20000;

export interface SearchQuery {
  pattern: string;
  isRegex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;
  include: string[];
  exclude: string[];
  maxResults: number;
}

// A comma-separated glob field as a list (blank entries dropped).
export function splitGlobs(text: string): string[] {
  return text
    .split(",")
    .map((g) => g.trim())
    .filter((g) => g.length > 0);
}

// The query: the form's excludes come first, then those of the "search.exclude" setting.
export function buildQuery(form: Pick<SearchForm, "pattern" | "isRegex" | "caseSensitive" | "wholeWord" | "include" | "exclude">, settingExclude: string): SearchQuery {
  return {
    pattern: form.pattern,
    isRegex: form.isRegex,
    caseSensitive: form.caseSensitive,
    wholeWord: form.wholeWord,
    include: splitGlobs(form.include),
    exclude: [...splitGlobs(form.exclude), ...splitGlobs(settingExclude)],
    maxResults: MAX_RESULTS,
  };
}

// How much of the line before a match a result row shows, so the match stays in view in a narrow
// side bar.
export const PREVIEW_LEAD = 24;

// A preview line cut around its match: the text before, the match itself and the text after. The
// indentation goes, and a long lead is cut to its last characters after an ellipsis, which also
// marks a preview that does not begin at the line's start (`column` is the match's 1-based column).
export function splitPreview(preview: string, start: number, length: number, column?: number): [string, string, string] {
  const from = Math.max(0, Math.min(start, preview.length));
  const to = Math.max(from, Math.min(from + length, preview.length));
  let before = preview.slice(0, from);
  const cutByLine = column !== undefined && column - 1 > from;
  const trimmed = before.replace(/^\s+/, "");
  let cut = cutByLine && trimmed === before;
  before = trimmed;
  if (before.length > PREVIEW_LEAD) {
    let at = before.length - PREVIEW_LEAD;
    // Do not split a surrogate pair.
    if (/[\udc00-\udfff]/.test(before[at] ?? "")) at += 1;
    before = before.slice(at);
    cut = true;
  }
  return [cut ? "…" + before : before, preview.slice(from, to), preview.slice(to)];
}

// "3 results in 2 files" (with the singular forms, and a note when the answer was cut off).
export function summary(totalMatches: number, files: number, truncated: boolean): string {
  if (totalMatches === 0) return "No results found.";
  const results = `${totalMatches} result${totalMatches === 1 ? "" : "s"}`;
  const inFiles = `${files} file${files === 1 ? "" : "s"}`;
  const text = `${results} in ${inFiles}`;
  return truncated ? `${text} (the first ${MAX_RESULTS}; narrow the search to see more)` : text;
}

// The files a replace may touch: those in the results without unsaved changes in an open editor.
export function replaceTargets(files: FileMatches[], dirty: ReadonlySet<string>): { paths: string[]; skipped: string[] } {
  const paths: string[] = [];
  const skipped: string[] = [];
  for (const file of files) (dirty.has(file.path) ? skipped : paths).push(file.path);
  return { paths, skipped };
}

// The results grouped by workspace root, keeping the answer's file order inside each root.
export function groupByRoot(files: FileMatches[], roots: string[]): { root: string | null; files: FileMatches[] }[] {
  const groups = new Map<string | null, FileMatches[]>();
  for (const root of roots) groups.set(root, []);
  for (const file of files) {
    let best: string | null = null;
    for (const root of roots) {
      if ((file.path === root || file.path.startsWith(root.endsWith("/") ? root : root + "/")) && (!best || root.length > best.length)) best = root;
    }
    if (!groups.has(best)) groups.set(best, []);
    groups.get(best)!.push(file);
  }
  return [...groups.entries()].filter(([, list]) => list.length > 0).map(([root, list]) => ({ root, files: list }));
}
