// The host's language-provider methods on the page: "languages.register", "languages.unregister" and
// "languages.emitChange". The code editor's side is loaded on first use, and the messages are applied
// in the order they came.

import type { ExtHostConnection } from "./connection";

type EditorSide = typeof import("./languages_monaco");

let loading: Promise<EditorSide> | null = null;
const editorSide = () => (loading ??= import("./languages_monaco"));

export function installLanguageHandlers(connection: ExtHostConnection): void {
  let queue: Promise<unknown> = editorSide().then((side) => side.attachConnection(connection));
  const inOrder = (run: (side: EditorSide) => void) => {
    queue = queue.then(async () => {
      if (connection.closed) return;
      run(await editorSide());
    });
    queue = queue.catch((error) => console.error(`[exthost] languages: ${error instanceof Error ? error.message : String(error)}`));
  };
  connection.onNotification("languages.register", ([handle, kind, selector, metadata]) =>
    inOrder((side) => side.registerLanguageProvider(connection, Number(handle), String(kind), selector, metadata)),
  );
  connection.onNotification("languages.unregister", ([handle]) => inOrder((side) => side.unregisterLanguageProvider(Number(handle))));
  connection.onNotification("languages.emitChange", ([handle]) => inOrder((side) => side.languageProviderChanged(Number(handle))));
}

// The page forgets the host: its providers leave the editor.
export function resetLanguageHandlers(): void {
  if (loading) void loading.then((side) => side.resetLanguageProviders());
}
