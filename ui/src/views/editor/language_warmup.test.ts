import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Module = typeof import("./language_warmup");
let warmup: Module;
const warmed: [string, boolean][] = [];
const files = (...paths: string[]) => paths.map((path) => ({ path, kind: "file" as const }));
const warmer = (path: string, options: { tokenizerOnly?: boolean }) => warmed.push([path, !!options.tokenizerOnly]);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  warmup = await import("./language_warmup");
  warmed.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("language modes loaded ahead of their files", () => {
  it("tells a name's kind by its extension, or by the whole name without one", () => {
    const cases: [string, string][] = [
      ["/w/main.c", ".c"],
      ["/w/Lib.H", ".h"],
      ["/w/Makefile", "makefile"],
      ["/w/.bashrc", ".bashrc"],
      ["/w/archive.tar.gz", ".gz"],
      ["/w.d/README", "readme"],
    ];
    for (const [path, kind] of cases) expect(warmup.nameKind(path), path).toBe(kind);
  });

  it("warms listed files' languages once the editor is there, one kind per task, tokenizers only", () => {
    warmup.warmLanguagesOfListed([...files("/w/a.c", "/w/b.c", "/w/x.py", "/w/y.PY"), { path: "/w/src.d", kind: "dir" }, ...files("/w/Makefile")]);
    vi.runAllTimers();
    expect(warmed).toEqual([]);
    warmup.setLanguageWarmer(warmer);
    expect(warmed).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(warmed).toEqual([["/w/a.c", true]]);
    vi.runAllTimers();
    expect(warmed).toEqual([
      ["/w/a.c", true],
      ["/w/x.py", true],
      ["/w/Makefile", true],
    ]);
    // A later listing of the same kinds asks for nothing more.
    warmup.warmLanguagesOfListed(files("/w/z/c.c", "/w/z/q.py"));
    vi.runAllTimers();
    expect(warmed).toHaveLength(3);
  });

  it("warms the first few kinds of a folder of many", () => {
    warmup.setLanguageWarmer(warmer);
    warmup.warmLanguagesOfListed(files(...Array.from({ length: 40 }, (_, i) => `/w/f.ext${i}`)));
    vi.runAllTimers();
    expect(warmed.map(([path]) => path)).toEqual(Array.from({ length: 12 }, (_, i) => `/w/f.ext${i}`));
  });

  it("warms a file about to open at once, with its language's services", () => {
    warmup.warmLanguageOf("/w/a.ts");
    expect(warmed).toEqual([]);
    warmup.setLanguageWarmer(warmer);
    warmup.warmLanguageOf("/w/a.ts");
    expect(warmed).toEqual([["/w/a.ts", false]]);
  });
});
