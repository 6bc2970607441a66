// The docking library's style sheet carries some twenty colour themes (about 107 KB of its 160 KB);
// the page draws the docking layout in a theme of its own (`dockview-theme-zolt`, shell.css), so the
// others never match. The build leaves their rules out: the page's first style sheet is parsed before
// the workbench draws, and every rule in it is matched against every element drawn. A rule goes only
// when each selector in its list names another theme; a rule that also styles something else stays.
const MODULE = /dockview-react\/dist\/styles\/dockview\.css$/;
const KEPT_THEME = "dockview-theme-zolt";

/** @param {string} selector */
function namesOnlyOtherThemes(selector) {
  return selector.split(",").every((one) => {
    const themes = one.match(/\.dockview-theme-[\w-]+/g);
    return !!themes && themes.every((t) => t.slice(1) !== KEPT_THEME);
  });
}

// The sheet's top-level rules, each with its selector (an at-rule's block is one rule, kept whole).
/** @param {string} css */
function topLevelRules(css) {
  const rules = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (c === "{") depth++;
    else if (c === "}" && --depth === 0) {
      rules.push(css.slice(start, i + 1));
      start = i + 1;
    }
  }
  rules.push(css.slice(start));
  return rules;
}

/** @param {string} css @param {string} id */
export function withoutOtherDockThemes(css, id) {
  const [path, query = ""] = id.split("?");
  if (!MODULE.test(path) || /(^|&)(raw|url)(&|$)/.test(query)) return null;
  if (css.includes("/*")) css = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const rules = topLevelRules(css);
  const kept = rules.filter((rule) => {
    const open = rule.indexOf("{");
    if (open < 0) return true;
    const selector = rule.slice(0, open).trim();
    return selector.startsWith("@") || !namesOnlyOtherThemes(selector);
  });
  // A library whose sheet no longer has theme rules to drop has changed how it is themed: the build
  // says so rather than silently shipping whatever it now is.
  if (kept.length === rules.length) throw new Error(`${id}: no colour-theme rules of the docking library were found to leave out`);
  return kept.join("");
}

export function dockviewThemes() {
  return {
    name: "zolt-dockview-themes",
    enforce: "pre",
    /** @param {string} code @param {string} id */
    transform(code, id) {
      const changed = withoutOtherDockThemes(code, id);
      return changed === null ? null : { code: changed, map: null };
    },
  };
}
