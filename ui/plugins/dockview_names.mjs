// The docking library's React module names each of its components for React's developer tools with a
// statement of its own (`SplitviewReact.displayName = "SplitviewComponent";`). To the bundler such a
// statement is work that must run, so each component it names is kept, with everything that component
// needs, whether the page uses it or not: the split, grid and pane views, which the page never uses,
// came into the shell's chunk that way. The build leaves the naming statements out of that module
// (the names matter only to developer tools, which this page does not run), so the unused components
// go. It fails when there is no such statement to leave out.

import { sourceRewrite } from "./source_rewrite.mjs";

const MODULE = /dockview-react\/dist\/package\/main\.esm\.mjs$/;
const NAMING = /^[A-Za-z_$][\w$]*\.displayName = "[^"\n]*";$/gm;
// Each component is made by a call, which to the bundler might do anything: marked free of side
// effects, a component nobody uses is left out with what only it needs.
const MAKING = /^const ([A-Za-z_$][\w$]*) = React\.forwardRef\(/gm;

/** @param {string} code @param {string} id */
export function withoutDockComponentNames(code, id) {
  const [path, query = ""] = id.split("?");
  if (!MODULE.test(path) || /(^|&)(raw|url)(&|$)/.test(query)) return null;
  const changed = code.replace(NAMING, "").replace(MAKING, "const $1 = /*#__PURE__*/ React.forwardRef(");
  if (changed === code) throw new Error(`${id}: no component naming statements of the docking library were found to leave out`);
  return changed;
}

export function dockviewNames() {
  return sourceRewrite("zolt-dockview-names", withoutDockComponentNames);
}
