// The code editor redraws a changed line by parsing its new markup and putting the new element in the
// old one's place. Its lines are absolutely positioned, and WebKit repaints the whole of their
// container when such a child is removed or added: where the page is painted on the processor (no GPU
// here), every key repainted the editor's whole text area (655x784 pixels in a 1440x900 window) to
// change one line. The build has the editor keep each line's element and take the new markup's
// attributes and children into it instead; WebKit then repaints only the line (655x19). An element of
// another kind (none the editor makes today) is still replaced as before. The build fails if the
// editor's code no longer has the replacement, so that nobody relies on a change that silently
// stopped applying.

import { sourceRewrite } from "./source_rewrite.mjs";

const MODULE = /monaco-editor\/esm\/vs\/editor\/browser\/view\/viewLayer\.js$/;
const REPLACE = `                lineDomNode.replaceWith(source);
                line.setDomNode(source);`;
const IN_PLACE = `                if (lineDomNode.tagName === source.tagName) {
                    for (const name of lineDomNode.getAttributeNames()) if (!source.hasAttribute(name)) lineDomNode.removeAttribute(name);
                    for (const name of source.getAttributeNames()) {
                        const value = source.getAttribute(name);
                        if (lineDomNode.getAttribute(name) !== value) lineDomNode.setAttribute(name, value);
                    }
                    lineDomNode.replaceChildren(...source.childNodes);
                    source.remove();
                    line.setDomNode(lineDomNode);
                } else {
                    lineDomNode.replaceWith(source);
                    line.setDomNode(source);
                }`;

/** @param {string} code @param {string} id */
export function withLinesRenewedInPlace(code, id) {
  const [path, query = ""] = id.split("?");
  // The module's text asked for as text (a test reading what ships) is not the module.
  if (!MODULE.test(path) || /(^|&)(raw|url)(&|$)/.test(query)) return null;
  if (code.split(REPLACE).length !== 2) throw new Error(`${id}: the editor's replacement of a changed line was not found once`);
  return code.replace(REPLACE, IN_PLACE);
}

export function monacoLinesInPlace() {
  return sourceRewrite("zolt-monaco-lines-in-place", withLinesRenewedInPlace);
}
