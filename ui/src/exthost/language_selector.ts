// Document selectors of extensions' language providers: which documents a provider serves and how
// well, scored the way the editor scores them (10 an exact match, 5 a "*", 0 no match; the best
// filter of a list counts).

export interface DocumentFilter {
  language?: string;
  scheme?: string;
  pattern?: string | { base: string; pattern: string };
  notebookType?: string;
}

export type DocumentSelector = string | DocumentFilter | (string | DocumentFilter)[];

export interface ScoredDocument {
  scheme: string;
  // The file path (or the URI's path for other schemes).
  path: string;
  languageId: string;
}

// A glob as a regular expression over a whole path: "**" any folders, "*" and "?" within one name,
// "{a,b}" alternatives, "[...]" character classes.
export function globToRegExp(glob: string): RegExp {
  let out = "";
  let inGroup = 0;
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === "*" && glob[i + 1] === "*") {
      const slashAfter = glob[i + 2] === "/";
      out += slashAfter ? "(?:.*/)?" : ".*";
      i += slashAfter ? 2 : 1;
    } else if (c === "*") out += "[^/]*";
    else if (c === "?") out += "[^/]";
    else if (c === "{") {
      inGroup++;
      out += "(?:";
    } else if (c === "}" && inGroup > 0) {
      inGroup--;
      out += ")";
    } else if (c === "," && inGroup > 0) out += "|";
    else if (c === "[") {
      const end = glob.indexOf("]", i + 1);
      if (end < 0) out += "\\[";
      else {
        out += `[${glob.slice(i + 1, end).replace(/^!/, "^").replace(/\\/g, "\\\\")}]`;
        i = end;
      }
    } else out += c.replace(/[.+^$()|\\\]]/g, "\\$&");
  }
  return new RegExp(`^${out}$`);
}

export function matchesPattern(pattern: DocumentFilter["pattern"], path: string): boolean {
  if (pattern === undefined) return true;
  if (typeof pattern === "string") return globToRegExp(pattern).test(path);
  const base = pattern.base.replace(/\/+$/, "");
  if (!path.startsWith(`${base}/`)) return false;
  return globToRegExp(pattern.pattern).test(path.slice(base.length + 1));
}

function filterScore(filter: string | DocumentFilter, document: ScoredDocument): number {
  if (typeof filter === "string") return filter === document.languageId ? 10 : filter === "*" ? 5 : 0;
  if (!filter || typeof filter !== "object" || filter.notebookType !== undefined) return 0;
  let score = 0;
  if (filter.scheme !== undefined) {
    if (filter.scheme === document.scheme) score = 10;
    else if (filter.scheme === "*") score = 5;
    else return 0;
  }
  if (filter.language !== undefined) {
    if (filter.language === document.languageId) score = 10;
    else if (filter.language === "*") score = Math.max(score, 5);
    else return 0;
  }
  if (filter.pattern !== undefined) {
    if (matchesPattern(filter.pattern, document.path)) score = 10;
    else return 0;
  }
  return score;
}

export function selectorScore(selector: DocumentSelector, document: ScoredDocument): number {
  const list = Array.isArray(selector) ? selector : [selector];
  return list.reduce((best, filter) => Math.max(best, filterScore(filter, document)), 0);
}

// What the code editor registers the provider for: the languages the filters name, or every language
// when a filter does not limit it; the exact check is `selectorScore` on each call.
export function editorLanguages(selector: DocumentSelector): string[] | "*" {
  const list = Array.isArray(selector) ? selector : [selector];
  const languages = new Set<string>();
  for (const filter of list) {
    const language = typeof filter === "string" ? filter : filter?.language;
    if (!language || language === "*") return "*";
    languages.add(language);
  }
  return [...languages];
}
