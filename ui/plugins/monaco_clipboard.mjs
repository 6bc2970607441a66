// The code editor's clipboard service, in a WebKit web view, starts an asynchronous clipboard write
// with an item that is not resolved yet on every key press and click in its container (the first
// editor's, or the whole page when the service is made before an editor is listed), so that a copy
// asked for later in the same gesture can complete it (a work-around for Safari's gesture rules).
// Here each start cost the key press 1-2 ms, up to 10, before the editor saw it (240 ms over 120
// keys), and the page needs none of it: the editor copies through the page's own copy event, the
// page's other copies go through views/common/clipboard.ts, and the service's few own copies (a
// hover's copy button, the diff editor's) run in the click itself, where the plain clipboard call
// is allowed and the service falls back to a copy command when it is not. The build leaves the
// work-around out, and fails if the editor's code no longer has it, so that nobody relies on a
// change that silently stopped applying.

import { sourceRewrite } from "./source_rewrite.mjs";

const MODULE = /monaco-editor\/esm\/vs\/platform\/clipboard\/browser\/clipboardService\.js$/;
const CALL = "this.installWebKitWriteTextWorkaround();";

/** @param {string} code @param {string} id */
export function withoutWebKitClipboardWrite(code, id) {
  const [path, query = ""] = id.split("?");
  // The module's text asked for as text (a test reading what ships) is not the module.
  if (!MODULE.test(path) || /(^|&)(raw|url)(&|$)/.test(query)) return null;
  if (!code.includes(CALL)) throw new Error(`${id}: the WebKit clipboard work-around to leave out was not found`);
  return code.replace(CALL, "");
}

export function monacoClipboard() {
  return sourceRewrite("zolt-monaco-clipboard", withoutWebKitClipboardWrite);
}
