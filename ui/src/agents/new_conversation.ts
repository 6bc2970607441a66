// The line that makes an agent CLI in a terminal drop its conversation and begin a new one. Codex CLI
// calls it "/new"; Claude Code, Gemini CLI and the others follow the common "/clear".

export function newConversationLine(engine: string | null | undefined): string {
  return engine === "codex" ? "/new" : "/clear";
}
