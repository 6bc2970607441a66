// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { withLinesRenewedInPlace } from "../../../plugins/monaco_lines_in_place.mjs";
import shipped from "monaco-editor/editor/browser/view/viewLayer.js?raw";

const ID = "/x/ui/node_modules/monaco-editor/esm/vs/editor/browser/view/viewLayer.js";

// The built module's method that redraws changed lines, run on its own against a real DOM.
function builtRenewer(): (ctx: unknown, html: string, wasInvalid: boolean[]) => void {
  const built = withLinesRenewedInPlace(shipped, ID)!;
  const start = built.indexOf("    _finishRenderingInvalidLines(");
  const end = built.indexOf("    static { this._sb", start);
  expect(start).toBeGreaterThan(0);
  const method = built.slice(start, end);
  const Renderer = new Function("ViewLayerRenderer", `return class { ${method} }`)({ _ttPolicy: undefined });
  const renderer = new Renderer();
  return (ctx, html, wasInvalid) => renderer._finishRenderingInvalidLines(ctx, html, wasInvalid);
}

function linesOf(container: HTMLElement) {
  return [...container.children].map((node) => {
    let current = node;
    return { getDomNode: () => current, setDomNode: (next: Element) => (current = next) };
  });
}

describe("the editor's changed lines as built", () => {
  it("keeps each changed line's element and takes the new markup's attributes and children into it", () => {
    const container = document.createElement("div");
    container.innerHTML =
      '<div style="top:0px;height:19px;" class="view-line" data-old="1"><span><span class="mtk1">ab</span></span></div>' +
      '<div style="top:19px;height:19px;" class="view-line"><span><span class="mtk1">same</span></span></div>' +
      '<div style="top:38px;height:19px;" class="view-line"><span><span class="mtk1">cd</span></span></div>';
    const before = [...container.children];
    const lines = linesOf(container);
    const renew = builtRenewer();
    renew(
      { lines, linesLength: 3 },
      '<div style="top:0px;height:19px;" class="view-line"><span><span class="mtk1">abc</span></span></div>' +
        '<div style="top:38px;height:19px;" class="view-line current"><span><span class="mtk6">cd</span><span class="mtk1">e</span></span></div>',
      [true, false, true],
    );
    // The very same elements, not equal copies.
    before.forEach((element, i) => {
      expect(container.children[i]).toBe(element);
      expect(lines[i].getDomNode()).toBe(element);
    });
    expect(container.innerHTML).toBe(
      '<div style="top:0px;height:19px;" class="view-line"><span><span class="mtk1">abc</span></span></div>' +
        '<div style="top:19px;height:19px;" class="view-line"><span><span class="mtk1">same</span></span></div>' +
        '<div style="top:38px;height:19px;" class="view-line current"><span><span class="mtk6">cd</span><span class="mtk1">e</span></span></div>',
    );
  });

  it("still replaces a line whose new markup is another kind of element", () => {
    const container = document.createElement("div");
    container.innerHTML = '<div class="view-line">a</div>';
    const lines = linesOf(container);
    builtRenewer()({ lines, linesLength: 1 }, '<span class="view-line">b</span>', [true]);
    expect(container.innerHTML).toBe('<span class="view-line">b</span>');
    expect(lines[0].getDomNode()).toBe(container.firstElementChild);
  });

  it.each([
    ["another module of the editor", "/x/node_modules/monaco-editor/esm/vs/base/browser/dom.js"],
    ["the module's text read as text", `${ID}?raw`],
  ])("leaves %s alone", (_what, id) => {
    expect(withLinesRenewedInPlace(shipped, id)).toBeNull();
  });

  it("fails the build when the editor's code no longer replaces a changed line so", () => {
    expect(() => withLinesRenewedInPlace("export class ViewLayerRenderer {}", `${ID}?v=1`)).toThrow(/not found/);
  });
});
