// Stage times of the language-server path through the page (a document opening, a completion), for
// the benches: nothing is recorded unless a harness has set `window.__zoltLspTrace` to an array, so
// the paths pay one property read. Times are wall-clock milliseconds, comparable with the back end's
// own stage lines (ZOLT_LSP_TRACE).
declare global {
  interface Window {
    __zoltLspTrace?: [string, number][];
  }
}

export function lspTrace(stage: string): void {
  const sink = typeof window === "undefined" ? undefined : window.__zoltLspTrace;
  if (!Array.isArray(sink)) return;
  sink.push([stage, performance.timeOrigin + performance.now()]);
}

export function lspTracing(): boolean {
  return typeof window !== "undefined" && Array.isArray(window.__zoltLspTrace);
}
