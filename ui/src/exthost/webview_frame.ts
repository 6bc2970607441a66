// The script every extension webview page gets, and the page's side of talking to the frames: the
// frame's messages reach the extension host only from the frame of that very panel and origin.

// Gives the page `acquireVsCodeApi()` (postMessage, getState, setState) over the window's messages,
// and hands the workbench the chords the page does not use;
// `getState` starts with the state the page last set (kept across a restart of the window).
export const frameScript = (state?: unknown): string => `<script>
(function () {
  var state = ${stateLiteral(state)};
  var api = Object.freeze({
    postMessage: function (message) { window.parent.postMessage({ zoltWebview: "message", data: message }, "*"); },
    getState: function () { return state; },
    setState: function (next) { state = next; window.parent.postMessage({ zoltWebview: "state", data: next }, "*"); return next; }
  });
  var taken = false;
  window.acquireVsCodeApi = function () {
    if (taken) throw new Error("An instance of the VS Code API has already been acquired");
    taken = true;
    return api;
  };
  window.addEventListener("message", function (event) {
    if (event.source !== window.parent || !event.data || event.data.zoltWebview !== "host") return;
    window.dispatchEvent(new MessageEvent("message", { data: event.data.data }));
  });
  // Chords the page leaves alone go on to the workbench, as they do from an editor.
  window.addEventListener("keydown", function (event) {
    if (event.defaultPrevented || event.isComposing) return;
    if (!(event.ctrlKey || event.altKey || event.metaKey || /^F\\d+$/.test(event.key))) return;
    window.parent.postMessage({ zoltWebview: "key", data: { key: event.key, code: event.code, ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey, repeat: event.repeat } }, "*");
  });
})();
</script>`;

// A JSON value as script text: "<" escaped, so no text of the state can end the script element.
function stateLiteral(state: unknown): string {
  if (state === undefined) return "undefined";
  let text: string | undefined;
  try {
    text = JSON.stringify(state);
  } catch {
    text = undefined;
  }
  return text === undefined ? "undefined" : text.replace(/</g, "\\u003c").replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029");
}

export const FRAME_SCRIPT = frameScript();

// The page's HTML with the frame script first, so the extension's own scripts find the API.
export function withFrameScript(html: string, state?: unknown): string {
  const script = frameScript(state);
  const head = /<head[^>]*>/i.exec(html);
  if (head) return html.slice(0, head.index + head[0].length) + script + html.slice(head.index + head[0].length);
  return script + html;
}

const frames = new Map<string, { window: Window; origin: string }>();

export function frameOrigin(url: string): string {
  return new URL(url).origin;
}

export function attachFrame(handle: string, window: Window, url: string): void {
  frames.set(handle, { window, origin: frameOrigin(url) });
}

export function detachFrame(handle: string, window?: Window): void {
  if (!window || frames.get(handle)?.window === window) frames.delete(handle);
}

// Posts a host message into a panel's frame; false when the panel shows no frame.
export function postToFrame(handle: string, message: unknown): boolean {
  const frame = frames.get(handle);
  if (!frame) return false;
  frame.window.postMessage({ zoltWebview: "host", data: message }, frame.origin);
  return true;
}

// Which panel a window message came from: the frame's window and its origin must both match.
export function frameOfMessage(event: MessageEvent): string | null {
  for (const [handle, frame] of frames) {
    if (frame.window === event.source && frame.origin === event.origin) return handle;
  }
  return null;
}

// A chord a frame handed on, as the key event the workbench's key router reads; null for anything
// that is not one.
export function forwardedKey(data: unknown): KeyboardEventInit | null {
  if (!data || typeof data !== "object") return null;
  const d = data as Record<string, unknown>;
  if (typeof d.key !== "string" || d.key.length > 32) return null;
  const flag = (name: string) => d[name] === true;
  if (!(flag("ctrlKey") || flag("altKey") || flag("metaKey") || /^F\d+$/.test(d.key))) return null;
  return {
    key: d.key,
    code: typeof d.code === "string" ? d.code.slice(0, 32) : "",
    ctrlKey: flag("ctrlKey"),
    shiftKey: flag("shiftKey"),
    altKey: flag("altKey"),
    metaKey: flag("metaKey"),
    repeat: flag("repeat"),
    bubbles: true,
    cancelable: true,
  };
}
