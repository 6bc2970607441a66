import type { Plugin } from "vite";
export function withoutWebKitClipboardWrite(code: string, id: string): string | null;
export function monacoClipboard(): Plugin;
