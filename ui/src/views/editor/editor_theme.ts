// The code editor's theme: the extension colour theme in use, laid over the base theme's editor
// theme, else the base theme's own. Every editor on the page shares it, so a new editor asks for
// `editorTheme()` and a change re-themes them all.
import * as monaco from "monaco-editor";
import { useColorTheme, type ActiveColorTheme } from "../../extensions/color_theme_apply";
import type { ThemeDocument } from "../../extensions/color_themes";
import { ruleToken } from "../../extensions/scope_match";
import { monacoTheme, onThemeChange } from "../common/theme";

let defined = 0;
let current: string | null = null;

// The theme's rules for the editor's own tokenizers (named by scope), one rule per theme rule under
// its own name for the extensions' grammars (extension_grammars.ts names each token after the rule its
// scopes select), and the theme's foreground for tokens no rule selects.
export function editorRules(document: ThemeDocument): monaco.editor.ITokenThemeRule[] {
  const foreground = document.colors["editor.foreground"];
  const root = foreground ? [{ token: "", foreground: foreground.replace(/^#/, "") }] : [];
  return [...root, ...document.rules, ...document.rules.map((rule, index) => ({ ...rule, token: ruleToken(index) }))];
}

function define(active: ActiveColorTheme): string {
  const name = `zolt-extension-theme-${++defined}`;
  monaco.editor.defineTheme(name, {
    base: active.theme.uiTheme,
    inherit: true,
    rules: editorRules(active.document),
    colors: active.document.colors,
  });
  return name;
}

function choose(): string {
  const active = useColorTheme.getState().active;
  current = active ? define(active) : null;
  return current ?? monacoTheme();
}

export function editorTheme(): string {
  return current ?? (useColorTheme.getState().active ? choose() : monacoTheme());
}

onThemeChange(() => monaco.editor.setTheme(editorTheme()));
useColorTheme.subscribe(() => monaco.editor.setTheme(choose()));
