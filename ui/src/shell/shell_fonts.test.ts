import { describe, expect, it } from "vitest";
import { shellFontLinks } from "../../plugins/shell_fonts.mjs";

const shellChunk = {
  type: "chunk",
  isDynamicEntry: true,
  facadeModuleId: "/w/ui/src/shell/CockpitShell.tsx",
  moduleIds: ["/w/ui/src/shell/CockpitShell.tsx"],
  viteMetadata: { importedCss: new Set(["assets/CockpitShell-a.css"]) },
};
const editorChunk = {
  type: "chunk",
  isDynamicEntry: true,
  facadeModuleId: "/w/ui/src/views/editor/register.ts",
  moduleIds: ["/w/ui/src/views/editor/register.ts"],
  viteMetadata: { importedCss: new Set(["assets/register-b.css"]) },
};
const sheet = (source: string | Uint8Array) => ({ type: "asset", source });

describe("the shell's fonts preloaded with the page", () => {
  it("links each font the shell's own style sheet names, by its exact address, and no other chunk's", () => {
    const bundle = {
      "assets/CockpitShell-x.js": shellChunk,
      "assets/register-y.js": editorChunk,
      "assets/CockpitShell-a.css": sheet(
        '@font-face{src:url(/assets/codicon-A.ttf?721d)format("truetype")}.a{background:url(/assets/bg.png)}' +
          "@font-face{src:url('/assets/codicon-A.ttf?721d')}",
      ),
      "assets/register-b.css": sheet(new TextEncoder().encode("@font-face{src:url(/assets/codicon-B.ttf)}")),
    };
    expect(shellFontLinks(bundle)).toEqual([
      {
        tag: "link",
        attrs: { rel: "preload", as: "font", type: "font/ttf", crossorigin: true, href: "/assets/codicon-A.ttf?721d" },
        injectTo: "head",
      },
    ]);
  });

  it("fails the build when the shell's chunk is not there to look in", () => {
    expect(() => shellFontLinks({ "assets/register-y.js": editorChunk })).toThrow(/shell's chunk/);
  });
});
