import { describe, expect, it } from "vitest";
import { withoutWebKitClipboardWrite } from "../../../plugins/monaco_clipboard.mjs";
import shipped from "monaco-editor/platform/clipboard/browser/clipboardService.js?raw";

const CALL = "this.installWebKitWriteTextWorkaround();";
const ID = "/x/ui/node_modules/monaco-editor/esm/vs/platform/clipboard/browser/clipboardService.js";

describe("the editor's clipboard service as built", () => {
  it("no longer starts a clipboard write on every key press in a WebKit view", () => {
    expect(shipped).toContain(CALL);
    const built = withoutWebKitClipboardWrite(shipped, ID);
    expect(built).not.toContain(CALL);
    // Only the call goes: the rest of the service is as shipped.
    expect(built).toBe(shipped.replace(CALL, ""));
    expect(built).toContain("installWebKitWriteTextWorkaround() {");
  });

  it.each([
    ["another module of the editor", "/x/node_modules/monaco-editor/esm/vs/base/browser/dom.js"],
    ["a module of the page", "/x/ui/src/views/editor/CodeEditor.tsx"],
    ["the service's text read as text", `${ID}?raw`],
  ])("leaves %s alone", (_what, id) => {
    expect(withoutWebKitClipboardWrite(CALL, id)).toBeNull();
  });

  it("fails the build when the editor's code no longer has the call", () => {
    expect(() => withoutWebKitClipboardWrite("export class BrowserClipboardService {}", `${ID}?v=1`)).toThrow(/not found/);
  });
});
