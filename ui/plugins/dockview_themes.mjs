// The docking library's style sheet carries its fifteen colour themes (about 110 KB of its 160 KB,
// two thirds of the shell's style rules). The workbench paints the canvas with a theme of its own
// (`dockview-theme-zolt` in shell/shell.css), so no element ever carries another theme's class: the
// page parsed, indexed and kept those rules for nothing. The build leaves out every rule whose
// selectors all name a library theme, and fails when the sheet no longer has the themes where it
// had them, so that a changed library is looked at instead of silently shipping them again.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const SHEET = /dockview-react\/dist\/styles\/dockview\.css$/;
const OWN_THEME = ".dockview-theme-zolt";

// Splits at the commas that separate selectors, not those inside :is(), :not() and the like.
function selectors(prelude) {
  const out = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < prelude.length; i++) {
    const c = prelude[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) {
      out.push(prelude.slice(start, i).trim());
      start = i + 1;
    }
  }
  out.push(prelude.slice(start).trim());
  return out;
}

// Where the next `char` lies that is not inside a comment, or -1.
function nextOutsideComments(css, from, char) {
  for (let i = from; i < css.length; i++) {
    if (css.startsWith("/*", i)) {
      const close = css.indexOf("*/", i + 2);
      if (close < 0) throw new Error("dockview.css: a comment does not end");
      i = close + 1;
    } else if (css[i] === char) {
      return i;
    }
  }
  return -1;
}

const isLibraryTheme = (selector) => selector.startsWith(".dockview-theme-") && !selector.startsWith(OWN_THEME);

/** @param {string} css */
export function withoutLibraryThemes(css) {
  let out = "";
  let dropped = 0;
  let at = 0;
  while (at < css.length) {
    // A comment or white space between rules is kept as it is; braces inside comments count for nothing.
    const open = nextOutsideComments(css, at, "{");
    if (open < 0) {
      out += css.slice(at);
      break;
    }
    const prelude = css.slice(at, open).replace(/\/\*[\s\S]*?\*\//g, "").trim();
    // The rule's end: its braces matched, comments skipped.
    let depth = 0;
    let end = open;
    for (; end < css.length; end++) {
      if (css.startsWith("/*", end)) {
        end = css.indexOf("*/", end + 2) + 1;
        if (end <= 0) throw new Error("dockview.css: a comment does not end");
        continue;
      }
      if (css[end] === "{") depth++;
      else if (css[end] === "}" && --depth === 0) break;
    }
    if (depth !== 0) throw new Error("dockview.css: a rule does not end");
    const rule = css.slice(at, end + 1);
    if (!prelude.startsWith("@") && selectors(prelude).every(isLibraryTheme)) {
      dropped++;
    } else {
      out += rule;
    }
    at = end + 1;
  }
  return { css: out, dropped };
}

// The sheet as the library ships it, for the build's tests.
export function shippedSheet() {
  return readFileSync(createRequire(import.meta.url).resolve("dockview-react/dist/styles/dockview.css"), "utf8");
}

export function dockviewThemes() {
  return {
    name: "zolt-dockview-themes",
    /** @param {string} code @param {string} id */
    transform(code, id) {
      const [path, query = ""] = id.split("?");
      if (!SHEET.test(path) || /(^|&)(raw|url)(&|$)/.test(query)) return null;
      const { css, dropped } = withoutLibraryThemes(code);
      if (dropped < 15) throw new Error(`${id}: the docking library's themes to leave out were not found (${dropped} rules)`);
      return { code: css, map: null };
    },
  };
}
