import type { Plugin } from "vite";
export function withoutOtherDockThemes(css: string, id: string): string | null;
export function dockviewThemes(): Plugin;
