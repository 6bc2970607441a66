// A build step that rewrites some modules' source: `rewrite` answers the new text, or null to leave a
// module as it is. No source map: each rewrite removes or swaps a few statements.
/** @param {string} name @param {(code: string, id: string) => string | null} rewrite */
export function sourceRewrite(name, rewrite) {
  return {
    name,
    /** @param {string} code @param {string} id */
    transform(code, id) {
      const changed = rewrite(code, id);
      return changed === null ? null : { code: changed, map: null };
    },
  };
}
