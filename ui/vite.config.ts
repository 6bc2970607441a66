/// <reference types="vitest" />
import { defineConfig } from "vite";
import { dockviewNames } from "./plugins/dockview_names.mjs";
import { dockviewThemes } from "./plugins/dockview_themes.mjs";
import { monacoClipboard } from "./plugins/monaco_clipboard.mjs";
import { monacoLinesInPlace } from "./plugins/monaco_lines_in_place.mjs";
import { pdfjsAssets } from "./plugins/pdfjs_assets.mjs";
import { shellFonts } from "./plugins/shell_fonts.mjs";

// The page is served from the program's own scheme; everything it loads lies under /assets/.
export default defineConfig({
  base: "/",
  // Escaped to ASCII: a script with a single character beyond Latin-1 is held by the page as a string
  // of two bytes a character for as long as the page lives, twice its size (the shell's chunk: 1.7 MB).
  esbuild: { jsx: "automatic", charset: "ascii" },
  plugins: [pdfjsAssets(decodeURIComponent(new URL("./node_modules/pdfjs-dist", import.meta.url).pathname)), monacoClipboard(), monacoLinesInPlace(), dockviewThemes(), dockviewNames(), shellFonts()],
  // The code editor's language-service workers load parts of themselves on demand.
  worker: { format: "es" },
  build: {
    target: "safari15",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    rollupOptions: {
      // The icon package marks its modules "use client", which means nothing to this page.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
    // The code editor's core is one lazily loaded chunk of about 4 MB; it is loaded with the first editor.
    chunkSizeWarningLimit: 4500,
  },
  server: { port: 1420, strictPort: true },
  test: { include: ["src/**/*.test.ts", "src/**/*.test.tsx"], passWithNoTests: true },
});
