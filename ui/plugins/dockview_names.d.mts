import type { Plugin } from "vite";
export function withoutDockComponentNames(code: string, id: string): string | null;
export function dockviewNames(): Plugin;
