// Agents started in several launches are still told apart: an engine's agents are numbered across the
// whole window ("Claude Code", "Claude Code 2", … "Claude Code 5"), not from 1 again in each launch, so
// the feed, the roster and the tabs never name two agents the same.
import type { LaunchRequest } from "./launch_requests";

// The name part of a pane title ("name · role").
export function nameOfTitle(title: string): string {
  const cut = title.indexOf(" · ");
  return (cut < 0 ? title : title.slice(0, cut)).trim();
}

// Each request an engine's default name was given (with or without the launcher's running number)
// takes the first of "Name", "Name 2", "Name 3", … that no agent in the window and no earlier request
// goes by. Teammates and names the user chose stay as they are.
export function uniqueAgentNames(requests: LaunchRequest[], taken: Iterable<string>, engineName: (engine: string) => string): LaunchRequest[] {
  const used = new Set([...taken].map(nameOfTitle));
  return requests.map((request) => {
    const base = engineName(request.engine);
    const numbered = new RegExp(`^${base.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?: \\d+)?$`);
    if (request.profile !== null || !numbered.test(request.name)) {
      used.add(request.name);
      return request;
    }
    const name = nextFreeName(base, used);
    used.add(name);
    return name === request.name ? request : { ...request, name };
  });
}

// The first of "base", "base 2", "base 3", … not in `used`.
export function nextFreeName(base: string, used: Set<string>): string {
  let n = 1;
  const nameFor = (k: number) => (k === 1 ? base : `${base} ${k}`);
  while (used.has(nameFor(n))) n += 1;
  return nameFor(n);
}
