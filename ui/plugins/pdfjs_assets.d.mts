import type { Plugin } from "vite";
export function pdfjsAssets(packageDir: string): Plugin;
