// The editor's own CSS and HTML services step aside for a language whose features an enabled
// extension provides (css-language-features, html-language-features: code that starts on
// `onLanguage:<id>`), while extensions may run in the open folder: with both, every colour would get
// two swatches and every hover two texts. The tokenizer stays. The editor sets a language's service
// up with its first file, from the configuration then in place, so this is decided before that and
// again whenever the extensions or the folder's trust change (files opened later follow).
import * as monaco from "monaco-editor";
import { enabledExtensions, useInstalled } from "./installed";
import { useExtensions } from "../views/extensions/switched_off";
import { useWorkspace } from "../workspace/store";

interface ModeDefaults {
  readonly modeConfiguration: object;
  setModeConfiguration(configuration: object): void;
}

function defaultsOf(language: string): ModeDefaults | null {
  const any = monaco as unknown as { css?: any; html?: any; languages: { css?: any; html?: any } };
  const css = any.css ?? any.languages.css;
  const html = any.html ?? any.languages.html;
  const table: Record<string, ModeDefaults | undefined> = {
    css: css?.cssDefaults,
    scss: css?.scssDefaults,
    less: css?.lessDefaults,
    html: html?.htmlDefaults,
    handlebars: html?.handlebarsDefaults,
    razor: html?.razorDefaults,
  };
  const defaults = table[language];
  return defaults && typeof defaults.setModeConfiguration === "function" ? defaults : null;
}

export const YIELDING_LANGUAGES = ["css", "scss", "less", "html", "handlebars", "razor"] as const;

// The languages among those whose features some extension's code provides.
export function languagesProvidedByExtensions(extensions: readonly { manifest: unknown }[]): Set<string> {
  const out = new Set<string>();
  for (const extension of extensions) {
    const manifest = extension.manifest as { main?: unknown; browser?: unknown; activationEvents?: unknown } | null;
    if (!manifest || (typeof manifest.main !== "string" && typeof manifest.browser !== "string")) continue;
    const events = Array.isArray(manifest.activationEvents) ? manifest.activationEvents : [];
    for (const language of YIELDING_LANGUAGES) if (events.includes(`onLanguage:${language}`)) out.add(language);
  }
  return out;
}

const own = new Map<string, object>();

function apply(): void {
  const { roots, trust } = useWorkspace.getState();
  const mayRun = roots.length === 0 || trust === "trusted";
  const provided = mayRun ? languagesProvidedByExtensions(enabledExtensions()) : new Set<string>();
  for (const language of YIELDING_LANGUAGES) {
    const defaults = defaultsOf(language);
    if (!defaults) continue;
    if (provided.has(language) && !own.has(language)) {
      const configuration = { ...defaults.modeConfiguration };
      own.set(language, configuration);
      defaults.setModeConfiguration(Object.fromEntries(Object.keys(configuration).map((key) => [key, false])));
    } else if (!provided.has(language) && own.has(language)) {
      defaults.setModeConfiguration(own.get(language)!);
      own.delete(language);
    }
  }
}

useInstalled.subscribe(apply);
useExtensions.subscribe(apply);
useWorkspace.subscribe(apply);
apply();
