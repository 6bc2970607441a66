// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { sharedStyleText, withSharedStyleTexts } from "./screen_styles";

// What the renderer writes, in small: rules named for its screen, and keyframes numbered for it.
const themeText = (owner: number) =>
  `.xterm-dom-renderer-owner-${owner} .xterm-rows { color: #ccc; }` +
  `.xterm-dom-renderer-owner-${owner}.focus .xterm-selection div { background: #264f78; }` +
  `@keyframes blink_block_${owner} { 50% { color: red; } }` +
  `.xterm-dom-renderer-owner-${owner} .xterm-cursor { animation: blink_block_${owner} 1s step-end infinite; }`;

// A renderer as the emulator makes one: a <style> in its screen, written once it is in place.
function makeRenderer(owner: number) {
  const screen = document.body.appendChild(document.createElement("div"));
  const style = document.createElement("style");
  screen.appendChild(style);
  style.textContent = themeText(owner);
  return style;
}

describe("the renderer's style texts, the same for every screen", () => {
  it.each([
    [".xterm-dom-renderer-owner-12 .xterm-fg-3 { color: red; }", ".xterm .xterm-fg-3 { color: red; }"],
    [".xterm-dom-renderer-owner-3.focus .xterm-selection div {}", ".xterm.focus .xterm-selection div {}"],
    ["@keyframes blink_bar_41 {} .x { animation: blink_bar_41 1s; }", "@keyframes blink_bar {} .x { animation: blink_bar 1s; }"],
    [".xterm-rows { color: #fff; }", ".xterm-rows { color: #fff; }"],
  ])("renames %s", (text, shared) => {
    expect(sharedStyleText(text)).toBe(shared);
  });

  it("gives the <style>s of two screens the same texts, now and when written again", () => {
    const one = withSharedStyleTexts(() => makeRenderer(1));
    const two = withSharedStyleTexts(() => makeRenderer(2));
    expect(one.textContent).toBe(sharedStyleText(themeText(1)));
    expect(two.textContent).toBe(one.textContent);
    expect(one.textContent).not.toContain("owner");
    // A new palette, written after the screen was made.
    one.textContent = themeText(1).replace("#ccc", "#fff");
    expect(one.textContent).toContain(".xterm .xterm-rows { color: #fff; }");
  });

  it("leaves everything else as it was, and the document its own createElement", () => {
    const outside = makeRenderer(3);
    expect(outside.textContent).toBe(themeText(3));
    expect(() =>
      withSharedStyleTexts(() => {
        throw new Error("no renderer");
      }),
    ).toThrow("no renderer");
    expect(Object.prototype.hasOwnProperty.call(document, "createElement")).toBe(false);
    const div = withSharedStyleTexts(() => document.createElement("div"));
    div.textContent = themeText(4);
    expect(div.textContent).toBe(themeText(4));
  });
});
