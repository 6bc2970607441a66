// Which token rule of a colour theme colours a token, from the token's whole scope stack (outermost
// first) as a TextMate grammar gives it: as the editor the themes come from decides it, the innermost
// scope that some rule with a foreground selects wins; among the rules selecting it, the one whose
// last selector names more of the scope, then the one naming more parent scopes, then the later one.
// A selector's last part selects a scope it equals or begins with followed by "."; its earlier parts
// must select outer scopes, in order. Pure, so that it is tested without a window.
import type { TokenRule } from "./color_themes";

interface Selector {
  rule: number;
  last: string;
  parents: string[];
}

const selects = (part: string, scope: string): boolean => scope === part || scope.startsWith(`${part}.`);

function parentsMatch(parents: readonly string[], outer: readonly string[]): boolean {
  let at = outer.length - 1;
  for (let p = parents.length - 1; p >= 0; p--) {
    while (at >= 0 && !selects(parents[p], outer[at])) at--;
    if (at < 0) return false;
    at--;
  }
  return true;
}

export interface ScopeMatcher {
  // The index in the theme's rules of the rule that colours a token, or null when none does.
  ruleFor(scopes: readonly string[]): number | null;
}

const CACHE_LIMIT = 4096;

export function scopeMatcher(rules: readonly TokenRule[]): ScopeMatcher {
  const byFirstSegment = new Map<string, Selector[]>();
  rules.forEach((rule, index) => {
    if (!rule.foreground) return;
    const parts = rule.token.trim().split(/\s+/).filter((p) => p && p !== ">");
    const last = parts.pop();
    if (!last) return;
    const key = last.split(".")[0];
    const list = byFirstSegment.get(key) ?? [];
    list.push({ rule: index, last, parents: parts });
    byFirstSegment.set(key, list);
  });
  const cache = new Map<string, number | null>();
  const compute = (scopes: readonly string[]): number | null => {
    for (let i = scopes.length - 1; i >= 0; i--) {
      const scope = scopes[i];
      let best: Selector | null = null;
      for (const candidate of byFirstSegment.get(scope.split(".")[0]) ?? []) {
        if (!selects(candidate.last, scope) || !parentsMatch(candidate.parents, scopes.slice(0, i))) continue;
        if (
          !best ||
          candidate.last.length > best.last.length ||
          (candidate.last.length === best.last.length && candidate.parents.length >= best.parents.length)
        ) {
          best = candidate;
        }
      }
      if (best) return best.rule;
    }
    return null;
  };
  return {
    ruleFor(scopes) {
      const key = scopes.join(" ");
      const known = cache.get(key);
      if (known !== undefined) return known;
      const found = compute(scopes);
      if (cache.size >= CACHE_LIMIT) cache.clear();
      cache.set(key, found);
      return found;
    },
  };
}

// The code editor's name for the token of a theme rule: the editor's own matcher then picks that
// rule's colours and no other ("zr12" is no prefix of "zr123": its parts are split at ".").
export const ruleToken = (index: number): string => `zr${index}`;
