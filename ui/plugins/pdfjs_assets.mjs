// Copies the PDF viewer's data (CMaps, standard fonts, the colour profile, WebAssembly decoders) into
// the build output under "pdfjs/", with plain names, so the viewer finds them on the page's origin.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

const FOLDERS = {
  cmaps: (name) => name.endsWith(".bcmap"),
  standard_fonts: (name) => name.endsWith(".pfb") || name.endsWith(".ttf"),
  iccs: (name) => name.endsWith(".icc"),
  wasm: (name) => name.endsWith(".wasm"),
};

/** @param {string} packageDir the pdfjs-dist package folder */
export function pdfjsAssets(packageDir) {
  return {
    name: "zolt-pdfjs-assets",
    apply: "build",
    generateBundle() {
      for (const [folder, wanted] of Object.entries(FOLDERS)) {
        const dir = join(packageDir, folder);
        for (const name of readdirSync(dir)) {
          const file = join(dir, name);
          if (!wanted(name) || !statSync(file).isFile()) continue;
          this.emitFile({ type: "asset", fileName: `pdfjs/${folder}/${name}`, source: readFileSync(file) });
        }
      }
    },
  };
}
