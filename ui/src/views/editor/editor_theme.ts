// The code editor's theme: the extension colour theme in use, laid over the base theme's editor
// theme, else the base theme's own. Every editor on the page shares it, so a new editor asks for
// `editorTheme()` and a change re-themes them all.
import * as monaco from "monaco-editor";
import { useColorTheme, type ActiveColorTheme } from "../../extensions/color_theme_apply";
import { monacoTheme, onThemeChange } from "../common/theme";

let defined = 0;
let current: string | null = null;

function define(active: ActiveColorTheme): string {
  const name = `zolt-extension-theme-${++defined}`;
  monaco.editor.defineTheme(name, {
    base: active.theme.uiTheme,
    inherit: true,
    rules: active.document.rules,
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
