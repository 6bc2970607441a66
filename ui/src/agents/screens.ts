// The engines whose terminal screen the program can read (Claude Code's and Codex's input prompt,
// dialogs and working line). For every other engine nobody can tell from the screen whether it waits
// at its prompt, asks a question or works, so the page never claims such an agent is ready and the
// composer says before anything is typed that it cannot type for it.

const SCREEN_READ_ENGINES = new Set(["claude", "codex"]);

export const screenReadable = (engine: string | null | undefined): boolean => !!engine && SCREEN_READ_ENGINES.has(engine);
