// The icon font the workbench's style sheet names (the shell's chunk brings it) is fetched only when the
// first layout of the workbench finds text drawn with it; it then arrives after that layout, and the
// workbench is laid out and painted again with its icons. A preload link in the page's head fetches it
// with the page instead, so the first layout has it. The address is the style sheet's own, query and
// all, or the preload would be a second download.
const SHELL = /\/src\/shell\/CockpitShell\.tsx$/;
const FONT_URL = /url\(\s*["']?([^"')]+\.(?:ttf|woff2?|otf)(?:\?[^"')]*)?)["']?\s*\)/g;

/** @param {string} url */
function fontType(url) {
  const extension = url.split("?")[0].split(".").pop();
  return extension === "ttf" ? "font/ttf" : extension === "otf" ? "font/otf" : `font/${extension}`;
}

/**
 * The preload links for the fonts the shell's own style sheets name.
 * @param {Record<string, any>} bundle
 */
export function shellFontLinks(bundle) {
  const items = Object.values(bundle);
  const holds = (c) => [c.facadeModuleId ?? "", ...(c.moduleIds ?? [])].some((id) => SHELL.test(id));
  const shell = items.find((c) => c.type === "chunk" && c.isDynamicEntry && holds(c));
  if (!shell) throw new Error("the workbench shell's chunk was not found in the bundle");
  const urls = new Set();
  for (const name of shell.viteMetadata?.importedCss ?? []) {
    const sheet = bundle[name];
    const text = typeof sheet?.source === "string" ? sheet.source : new TextDecoder().decode(sheet?.source ?? new Uint8Array());
    for (const match of text.matchAll(FONT_URL)) urls.add(match[1]);
  }
  return [...urls].map((href) => ({
    tag: "link",
    attrs: { rel: "preload", as: "font", type: fontType(href), crossorigin: true, href },
    injectTo: "head",
  }));
}

export function shellFonts() {
  return {
    name: "zolt-shell-fonts",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, context) {
        return context.bundle ? shellFontLinks(context.bundle) : [];
      },
    },
  };
}
