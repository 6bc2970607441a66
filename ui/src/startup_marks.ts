// The page's start-up marks: each step of the start records a performance mark, and the marks travel
// with the "workbench ready" event so that the program can print them beside its own steps when
// start-up timing is on.

const PREFIX = "zolt:";
const LISTED = "zolt-listed:";

export function markStartup(step: string): void {
  try {
    performance.mark(PREFIX + step);
  } catch {
    // Timing is a diagnostic; the start goes on without it.
  }
}

export interface StartupMark {
  name: string;
  t: number;
}

// The marks so far, and when each of the page's own modules and styles had arrived, on the page's clock.
export function startupMarks(): { marks: StartupMark[]; now: number } {
  const marks: StartupMark[] = [];
  try {
    for (const e of performance.getEntriesByType("mark")) {
      if (e.name.startsWith(PREFIX)) marks.push({ name: e.name.slice(PREFIX.length), t: e.startTime });
      // The Explorer's own mark of a listing's answer, which tells the listing from the drawing after it.
      else if (e.name.startsWith(LISTED)) marks.push({ name: "folder listed", t: e.startTime });
    }
    for (const e of performance.getEntriesByType("resource") as PerformanceResourceTiming[]) {
      const file = e.name.split("/").pop() ?? e.name;
      marks.push({ name: `fetched ${file}`, t: e.responseEnd || e.startTime + e.duration });
    }
    const nav = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
    if (nav) {
      marks.push({ name: "page response end", t: nav.responseEnd });
      marks.push({ name: "page dom interactive", t: nav.domInteractive });
    }
  } catch {
    // As above: no marks, no harm.
  }
  marks.sort((a, b) => a.t - b.t);
  return { marks, now: performance.now() };
}
