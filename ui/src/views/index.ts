// The view folders' registrations (views/<name>/register.ts). The first screen's (the Explorer, the
// right dock's agent activity, the styles every view uses, the problem counts of the status bar) load
// with the shell; the rest come in
// one chunk of their own once the workbench is interactive (`loadOtherViews`), so that their code and
// what it registers are not parsed and run before the first rows are drawn.
import "./common/register";
import "./explorer/register";
import "./activity/register";
import "./problems/register";

let others: Promise<void> | null = null;

// Loads the other views' registrations, once; a failure to load is reported and not tried again.
export function loadOtherViews(): Promise<void> {
  others ??= import("./other_views").then(
    () => {},
    (error: unknown) => console.error(error),
  );
  return others;
}
