// The first suggestion list an editor shows costs several times the later ones: the list's rows are
// made, its code runs for the first time, its styles are first worked out. That came on the user's
// first Ctrl+Space (~170 ms against ~50 for the next). So each editor, once the page is idle after
// it is made, shows a list of its own items once, hidden, from a provider that only this call asks,
// and closes it again at once. The list opens and closes within one task's microtasks, so no key
// can reach it in between. It is asked of the suggestion model itself: the controller's own trigger
// also scrolls to the cursor and takes the keyboard, and a warm-up must move neither (it once took
// the keyboard from an open dialog, and the user's next keys went into the file).
import "./monaco_env";
import * as monaco from "monaco-editor";

const WARMING_CLASS = "zv-suggest-warming";
const ITEMS = 12; // as many rows as the list shows

interface SuggestModelLike {
  onDidSuggest(listener: () => void): monaco.IDisposable;
  trigger(options: { auto: boolean; completionOptions: { providerFilter: Set<monaco.languages.CompletionItemProvider> } }): void;
}

interface SuggestControllerLike {
  cancelSuggestWidget(): void;
  model?: SuggestModelLike;
}

export function warmSuggestions(editor: monaco.editor.IStandaloneCodeEditor): void {
  const model = editor.getModel();
  const controller = editor.getContribution("editor.contrib.suggestController") as unknown as SuggestControllerLike | null;
  if (!model || !controller?.model || typeof controller.model.trigger !== "function") return;
  const suggest = controller.model;
  const at = editor.getPosition() ?? new monaco.Position(1, 1);
  // Items that change nothing if taken: an empty text over an empty range at the cursor.
  const range = new monaco.Range(at.lineNumber, at.column, at.lineNumber, at.column);
  // Shaped like a language server's: several kinds, details, label details, sort and filter texts,
  // snippets (an empty one) and documentation, so the rows those need are made too.
  const kinds = [
    monaco.languages.CompletionItemKind.Function,
    monaco.languages.CompletionItemKind.Variable,
    monaco.languages.CompletionItemKind.Keyword,
    monaco.languages.CompletionItemKind.Struct,
  ];
  const provider: monaco.languages.CompletionItemProvider = {
    provideCompletionItems: () => ({
      incomplete: true,
      suggestions: Array.from({ length: ITEMS }, (_, i) => ({
        label: i % 2 ? `warm${i}` : { label: `warm${i}`, detail: "(int a)", description: "int" },
        kind: kinds[i % kinds.length],
        detail: "int (int)",
        documentation: i % 3 ? undefined : { value: "`warm`" },
        insertText: i % 2 ? "" : "$0",
        insertTextRules: i % 2 ? undefined : monaco.languages.CompletionItemInsertTextRule.InsertAsSnippet,
        sortText: String(i).padStart(4, "0"),
        filterText: `warm${i}`,
        range,
      })),
    }),
  };
  const registration = monaco.languages.registerCompletionItemProvider(model.getLanguageId(), provider);
  document.documentElement.classList.add(WARMING_CLASS);
  let done = false;
  const finish = (shown: boolean) => {
    if (done) return;
    done = true;
    suggested.dispose();
    clearTimeout(timer);
    if (shown) forceLayout(editor);
    controller.cancelSuggestWidget();
    registration.dispose();
    document.documentElement.classList.remove(WARMING_CLASS);
    performance.mark("zolt-suggest-warmed", { detail: { shown } });
  };
  // The list is drawn by the time its "suggest" event reaches a listener added after the widget's.
  const suggested = suggest.onDidSuggest(() => queueMicrotask(() => finish(true)));
  // The list comes within this task's microtasks or not at all (an editor asking a worker first,
  // as with the locality bonus on): no later task may find it open or the provider still there.
  const timer = setTimeout(() => finish(false), 0);
  try {
    suggest.trigger({ auto: false, completionOptions: { providerFilter: new Set([provider]) } });
  } catch {
    finish(false);
  }
}

// The list opens and closes before the page draws, so its styles and layout would first be worked
// out on the user's Ctrl+Space (~30 ms of the first list's ~110). Asking for the boxes of the hidden
// list and its rows works them out now, while the page is idle.
function forceLayout(editor: monaco.editor.IStandaloneCodeEditor): void {
  const widget = editor.getDomNode()?.querySelector(".suggest-widget");
  if (!widget) return;
  widget.getBoundingClientRect();
  for (const row of widget.querySelectorAll(".monaco-list-row")) row.getBoundingClientRect();
}
