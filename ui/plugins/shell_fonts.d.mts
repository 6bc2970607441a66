import type { HtmlTagDescriptor, Plugin } from "vite";
export function shellFontLinks(bundle: Record<string, unknown>): HtmlTagDescriptor[];
export function shellFonts(): Plugin;
