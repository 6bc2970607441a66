import type { Plugin } from "vite";
export function withoutLibraryThemes(css: string): { css: string; dropped: number };
export function shippedSheet(): string;
export function dockviewThemes(): Plugin;
