// The code editor's worker factory: the editor's own worker and the CSS, HTML, JSON and TypeScript
// language services, each bundled as a module worker served from the page's own origin.
import EditorWorker from "monaco-editor/editor/editor.worker.js?worker";
import CssWorker from "monaco-editor/language/css/css.worker.js?worker";
import HtmlWorker from "monaco-editor/language/html/html.worker.js?worker";
import JsonWorker from "monaco-editor/language/json/json.worker.js?worker";
import TsWorker from "monaco-editor/language/typescript/ts.worker.js?worker";

declare global {
  interface Window {
    MonacoEnvironment?: { getWorker(workerId: string, label: string): Worker };
  }
}

// The languages whose modes start a language-service worker besides their tokenizer, by the label
// the editor asks a worker for.
const LANGUAGE_WORKERS = new Map<string, new () => Worker>([
  ["json", JsonWorker],
  ["css", CssWorker],
  ["scss", CssWorker],
  ["less", CssWorker],
  ["html", HtmlWorker],
  ["handlebars", HtmlWorker],
  ["razor", HtmlWorker],
  ["typescript", TsWorker],
  ["javascript", TsWorker],
]);

export const startsLanguageWorker = (language: string): boolean => LANGUAGE_WORKERS.has(language);

window.MonacoEnvironment = {
  getWorker(_workerId: string, label: string): Worker {
    const Service = LANGUAGE_WORKERS.get(label) ?? EditorWorker;
    return new Service();
  },
};
