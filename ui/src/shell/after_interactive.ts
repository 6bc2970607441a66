// Work that the first screen does not show waits until the workbench is interactive: the agents'
// detection, the sessions' first listing, the update status, the folder's git status. Their answers
// used to come in while the opened folder was applied and drawn, and each took the page's main
// thread (and the back end, for git) ahead of the Explorer's first listing.

type Task = () => void;

let interactive = false;
const waiting: Task[] = [];

// Runs the task now once the workbench is interactive; until then keeps it, in order.
export function afterInteractive(task: Task): void {
  if (interactive) task();
  else waiting.push(task);
}

// The start is over (interactive, or failed): the kept tasks run, each on its own so that one that
// throws does not hold the others back.
export function startIsOver(): void {
  if (interactive) return;
  interactive = true;
  for (const task of waiting.splice(0)) {
    try {
      task();
    } catch (error) {
      console.error(error);
    }
  }
}

// For tests: a page that starts again.
export function resetForTest(): void {
  interactive = false;
  waiting.length = 0;
}
