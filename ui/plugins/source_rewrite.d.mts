import type { Plugin } from "vite";
export function sourceRewrite(name: string, rewrite: (code: string, id: string) => string | null): Plugin;
