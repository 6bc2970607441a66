import type { Plugin } from "vite";
export function withLinesRenewedInPlace(code: string, id: string): string | null;
export function monacoLinesInPlace(): Plugin;
