// One git worktree per agent, made before the agents start: the first starts a mission that the
// others join, so the Review pane collects and integrates them together. A folder with uncommitted
// changes is refused with a question; once the user agrees, the rest of this launch allows them.

export interface WorktreeRecord {
  id: string;
  missionId: string;
  path: string;
  branch: string;
}

export interface WorktreeCreateArgs {
  missionId: string | null;
  owner: string;
  objective: string | null;
  allowUncommitted: boolean;
}

export type WorktreesOutcome = { ok: true; ids: (string | null)[] } | { ok: false; message: string };

export const LAUNCH_CANCELLED = "Launch cancelled.";

const kindOf = (error: unknown) => (error && typeof error === "object" && "kind" in error ? String((error as { kind: unknown }).kind) : null);
const messageOf = (error: unknown) =>
  error && typeof error === "object" && "message" in error ? String((error as { message: unknown }).message) : String(error);

// The worktree id of each request (null for requests that share the checkout), or why none started.
export async function makeWorktrees(
  requests: { name: string; worktree: boolean }[],
  objective: string | null,
  create: (args: WorktreeCreateArgs) => Promise<WorktreeRecord>,
  askUncommitted: (message: string) => Promise<boolean>,
): Promise<WorktreesOutcome> {
  const ids: (string | null)[] = [];
  let missionId: string | null = null;
  let allowUncommitted = false;
  for (const request of requests) {
    if (!request.worktree) {
      ids.push(null);
      continue;
    }
    for (;;) {
      try {
        const made = await create({ missionId, owner: request.name, objective, allowUncommitted });
        missionId = made.missionId;
        ids.push(made.id);
        break;
      } catch (error) {
        if (kindOf(error) === "Conflict" && !allowUncommitted) {
          if (!(await askUncommitted(messageOf(error)))) return { ok: false, message: LAUNCH_CANCELLED };
          allowUncommitted = true;
          continue;
        }
        return { ok: false, message: `Could not create a worktree for ${request.name}: ${messageOf(error)}` };
      }
    }
  }
  return { ok: true, ids };
}
