// The languages, TextMate grammars, language configurations and snippets that enabled editor
// extensions contribute, given to the code editor. Nothing of the extension runs: its files are read
// through `ext_read_text`, grammars are run by vscode-textmate with Oniguruma. Under an extension's
// colour theme each token is named after the theme rule its whole scope stack selects (so rules on
// outer scopes, as a comment's colour on its "//", still apply), or left unnamed to take the theme's
// foreground; under the program's own themes it keeps its innermost scope.
import * as monaco from "monaco-editor";
import onigWasmUrl from "vscode-oniguruma/release/onig.wasm?url";
import { api } from "../../api";
import { enabledExtensions, useInstalled } from "../../exthost/installed";
import { useExtensions } from "../extensions/switched_off";
import { useColorTheme } from "../../extensions/color_theme_apply";
import "../../exthost/builtin_yield";
import { ruleToken, scopeMatcher, type ScopeMatcher } from "../../extensions/scope_match";
import {
  contributedGrammars,
  contributedLanguages,
  contributedSnippets,
  languageConfiguration,
  snippetItems,
  snippetOverlap,
  type ContributedGrammar,
} from "../../extensions/language_contributions";

async function readText(extensionId: string, path: string): Promise<string | null> {
  const text = await api.ext.ext_read_text<string>({ id: extensionId, path }).catch(() => null);
  return typeof text === "string" ? text : null;
}

let textmate: Promise<typeof import("vscode-textmate") | null> | null = null;

// vscode-textmate and its regular-expression engine load with the first grammar.
function loadTextmate(): Promise<typeof import("vscode-textmate") | null> {
  textmate ??= (async () => {
    try {
      const [onig, tm] = await Promise.all([import("vscode-oniguruma"), import("vscode-textmate")]);
      await onig.loadWASM(await (await fetch(onigWasmUrl)).arrayBuffer());
      onigLib = { createOnigScanner: (sources) => new onig.OnigScanner(sources), createOnigString: (text) => new onig.OnigString(text) };
      return tm;
    } catch (failure) {
      console.warn(`[grammars] the TextMate engine did not load: ${String(failure)}`);
      return null;
    }
  })();
  return textmate;
}

let onigLib: import("vscode-textmate").IOnigLib | null = null;

class TokensState implements monaco.languages.IState {
  constructor(readonly stack: import("vscode-textmate").StateStack) {}
  clone(): TokensState {
    return new TokensState(this.stack);
  }
  equals(other: monaco.languages.IState): boolean {
    return other instanceof TokensState && (other.stack === this.stack || other.stack.equals(this.stack));
  }
}

// The matcher of the extension colour theme in use, made once per theme.
let matcherOf: { rules: unknown; matcher: ScopeMatcher } | null = null;
function themeMatcher(): ScopeMatcher | null {
  const rules = useColorTheme.getState().active?.document.rules;
  if (!rules) return null;
  if (matcherOf?.rules !== rules) matcherOf = { rules, matcher: scopeMatcher(rules) };
  return matcherOf.matcher;
}

function tokenName(scopes: string[], matcher: ScopeMatcher | null): string {
  if (!matcher) return scopes[scopes.length - 1] ?? "";
  const rule = matcher.ruleFor(scopes);
  return rule === null ? "" : ruleToken(rule);
}

async function tokensProvider(grammar: ContributedGrammar, all: ContributedGrammar[]): Promise<monaco.languages.TokensProvider | null> {
  const tm = await loadTextmate();
  if (!tm || !onigLib) return null;
  const lib = onigLib;
  const registry = new tm.Registry({
    onigLib: Promise.resolve(lib),
    loadGrammar: async (scopeName) => {
      const entry = all.find((g) => g.scopeName === scopeName);
      if (!entry) return null;
      const text = await readText(entry.extensionId, entry.path);
      return text === null ? null : tm.parseRawGrammar(text, entry.path);
    },
  });
  const loaded = await registry.loadGrammar(grammar.scopeName).catch((failure) => {
    console.warn(`[grammars] ${grammar.extensionId}: ${grammar.scopeName}: ${String(failure)}`);
    return null;
  });
  if (!loaded) return null;
  return {
    getInitialState: () => new TokensState(tm.INITIAL),
    tokenize: (line, state) => {
      const result = loaded.tokenizeLine(line, (state as TokensState).stack, 500);
      const matcher = themeMatcher();
      return {
        endState: new TokensState(result.ruleStack),
        tokens: result.tokens.map((t) => ({ startIndex: t.startIndex, scopes: tokenName(t.scopes, matcher) })),
      };
    },
  };
}

let registered: monaco.IDisposable[] = [];
let round = 0;
let appliedKey = "";

async function apply(): Promise<void> {
  const extensions = enabledExtensions();
  const key = JSON.stringify(extensions.map((e) => [e.id, (e.manifest as { version?: unknown }).version]));
  if (key === appliedKey) return;
  appliedKey = key;
  const mine = ++round;
  for (const d of registered) d.dispose();
  registered = [];
  // Every language first and at once, so that a file opened meanwhile already gets its language.
  const known = new Set(monaco.languages.getLanguages().map((l) => l.id));
  const languages = contributedLanguages(extensions);
  for (const language of languages) {
    // A known language gains the file names the extension adds.
    if (!known.has(language.id) || language.definition.extensions?.length || language.definition.filenames?.length) {
      monaco.languages.register(language.definition);
      known.add(language.id);
    }
  }
  for (const language of languages) {
    if (!language.configuration) continue;
    const text = await readText(language.extensionId, language.configuration);
    if (mine !== round) return;
    const configuration = text === null ? null : languageConfiguration(text);
    if (configuration) registered.push(monaco.languages.setLanguageConfiguration(language.id, configuration));
  }
  const grammars = contributedGrammars(extensions);
  for (const grammar of grammars) {
    if (!grammar.language) continue;
    const provider = await tokensProvider(grammar, grammars);
    if (mine !== round) return;
    if (provider) registered.push(monaco.languages.setTokensProvider(grammar.language, provider));
  }
  for (const snippets of contributedSnippets(extensions)) {
    const text = await readText(snippets.extensionId, snippets.path);
    if (mine !== round) return;
    const items = text === null ? [] : snippetItems(text);
    if (items.length === 0) continue;
    registered.push(
      monaco.languages.registerCompletionItemProvider(snippets.language, {
        provideCompletionItems: (model, position) => {
          const word = model.getWordUntilPosition(position);
          const lineBefore = model.getLineContent(position.lineNumber).slice(0, position.column - 1);
          const typed = position.column - word.startColumn;
          return {
            suggestions: items.map((item) => {
              // A prefix that begins with what the word leaves out ("#" of "#region") takes it in.
              const overlap = snippetOverlap(lineBefore, item.prefix);
              const start = overlap > typed ? position.column - overlap : word.startColumn;
              return {
                label: item.prefix,
                detail: item.description ?? item.name,
                kind: monaco.languages.CompletionItemKind.Snippet,
                insertText: item.body,
                insertTextRules: monaco.languages.CompletionItemInsertTextRule.InsertAsSnippet,
                range: new monaco.Range(position.lineNumber, start, position.lineNumber, word.endColumn),
              };
            }),
          };
        },
      }),
    );
  }
}

const again = () => void apply();
useInstalled.subscribe(again);
useExtensions.subscribe(again);
// The tokens' names depend on the theme: another theme registers the grammars again, which colours
// the open files anew.
let themeRules = useColorTheme.getState().active?.document.rules;
useColorTheme.subscribe((state) => {
  if (state.active?.document.rules === themeRules) return;
  themeRules = state.active?.document.rules;
  appliedKey = "";
  again();
});
again();
