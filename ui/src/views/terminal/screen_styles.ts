// The emulator's DOM renderer names its rules for its screen (".xterm-dom-renderer-owner-7 ...",
// keyframes "blink_block_7"), so every screen ever opened wrote <style> texts never seen before. The
// engine keeps what it builds for each distinct set of a shadow tree's sheets for the life of the
// page: every screen opened and closed (a pane opened, or shown again after being hidden) left about
// 0.5 MiB behind (twenty panes opened and closed: +11 MiB with none open, each time). Each screen
// lives in a shadow tree of its own, where nothing but its own `.xterm` element can match, so the
// names are taken out: every screen writes the same texts, and the engine builds them once.

const OWNER = /\.xterm-dom-renderer-owner-\d+/g;
const KEYFRAMES = /\b(blink_(?:underline|bar|block))_\d+\b/g;

export function sharedStyleText(text: string): string {
  return text.replace(OWNER, ".xterm").replace(KEYFRAMES, "$1");
}

// Runs `make` (what makes a DOM renderer: opening a screen, a WebGL renderer giving way) so that the
// <style>s it makes take only the shared texts, then and whenever the renderer writes them again.
export function withSharedStyleTexts<T>(make: () => T): T {
  const doc = document as Document & { createElement: Document["createElement"] };
  const hadOwn = Object.prototype.hasOwnProperty.call(doc, "createElement");
  const original = doc.createElement;
  doc.createElement = function (this: Document, tag: string, options?: ElementCreationOptions) {
    const element = original.call(this, tag, options);
    if (String(tag).toLowerCase() === "style") shareTexts(element);
    return element;
  } as Document["createElement"];
  try {
    return make();
  } finally {
    if (hadOwn) doc.createElement = original;
    else delete (doc as { createElement?: unknown }).createElement;
  }
}

function shareTexts(style: HTMLElement): void {
  const nativeText = Object.getOwnPropertyDescriptor(Node.prototype, "textContent")!;
  Object.defineProperty(style, "textContent", {
    configurable: true,
    get(this: Node) {
      return nativeText.get!.call(this);
    },
    set(this: Node, value: unknown) {
      nativeText.set!.call(this, value === null || value === undefined ? "" : sharedStyleText(String(value)));
    },
  });
}
