// The MCP pane's pure logic: the settings form and its save input, approval texts and queue, tool
// arguments, and the timing of refreshes after "mcp-changed".

import type {
  ApprovalRequest,
  McpServer,
  McpTransportKind,
  SecretInput,
  ServerInput,
  ToolAnnotations,
  ToolDecision,
  ToolVerdict,
} from "../../api/mcp_types";

export const MCP_PANE = "mcp";
export type McpTab = "tools" | "log" | "settings";

export interface McpPaneParams {
  serverId: string | null;
  tab?: McpTab;
}

export function mcpPaneTitle(server: Pick<McpServer, "name"> | null): string {
  return server ? `MCP: ${server.name}` : "New MCP Server";
}

// One row of the variables or headers table. `value` null keeps the value stored earlier.
export interface SecretRow {
  name: string;
  value: string | null;
}

export interface ServerForm {
  name: string;
  transport: McpTransportKind;
  command: string;
  args: string;  // one argument per line
  cwd: string;
  url: string;
  env: SecretRow[];
  headers: SecretRow[];
  timeoutMs: string;
}

export function emptyServerForm(): ServerForm {
  return { name: "", transport: "stdio", command: "", args: "", cwd: "", url: "", env: [], headers: [], timeoutMs: "60000" };
}

export function formFromServer(server: McpServer): ServerForm {
  return {
    name: server.name,
    transport: server.transport,
    command: server.command ?? "",
    args: server.args.join("\n"),
    cwd: server.cwd ?? "",
    url: server.url ?? "",
    env: server.envNames.map((name) => ({ name, value: null })),
    headers: server.headerNames.map((name) => ({ name, value: null })),
    timeoutMs: String(server.timeoutMs),
  };
}

const orNull = (text: string): string | null => (text.trim() === "" ? null : text);

function secretInputs(rows: SecretRow[]): SecretInput[] {
  return rows.filter((row) => row.name.trim() !== "").map((row) => ({ name: row.name.trim(), value: row.value }));
}

// The save input of the form: one argument per non-empty line, empty fields as null.
export function serverInputFromForm(form: ServerForm, id: string | null): ServerInput {
  const timeout = Number.parseInt(form.timeoutMs, 10);
  return {
    id,
    name: form.name,
    transport: form.transport,
    command: orNull(form.command),
    args: form.args.split("\n").filter((line) => line.trim() !== ""),
    cwd: orNull(form.cwd),
    url: orNull(form.url),
    env: secretInputs(form.env),
    headers: secretInputs(form.headers),
    timeoutMs: Number.isFinite(timeout) ? timeout : null,
    enabled: null,
  };
}

// Reads the run form's arguments: a JSON object, or the reason it is not one.
export function parseToolArguments(text: string): { value: Record<string, unknown> } | { error: string } {
  if (text.trim() === "") return { value: {} };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { error: `The arguments are not JSON: ${(error as Error).message}` };
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) {
    return { error: "The arguments are a JSON object, such as {\"path\": \"README.md\"}." };
  }
  return { value: parsed as Record<string, unknown> };
}

// A starting text for the run form from the tool's input schema: each property with an empty value.
export function argumentsTemplate(schema: Record<string, unknown>): string {
  const properties = schema.properties;
  if (!properties || typeof properties !== "object") return "{}";
  const template: Record<string, unknown> = {};
  for (const [key, spec] of Object.entries(properties as Record<string, { type?: unknown }>)) {
    const type = spec && typeof spec === "object" ? spec.type : undefined;
    template[key] = type === "number" || type === "integer" ? 0 : type === "boolean" ? false : type === "object" ? {} : type === "array" ? [] : "";
  }
  return JSON.stringify(template, null, 2);
}

export function verdictText(verdict: ToolVerdict): string {
  const word: Record<ToolDecision, string> = { allow: "Allowed", ask: "Ask", deny: "Denied" };
  return verdict.rule ? `${word[verdict.decision]} by ${verdict.rule}` : `${word[verdict.decision]} (no rule)`;
}

function joinWords(words: string[]): string {
  if (words.length <= 1) return words.join("");
  return `${words.slice(0, -1).join(", ")} and ${words[words.length - 1]}`;
}

// "The server says the tool is … (its own claim).", or null when the server claimed nothing shown.
export function hintsText(annotations: ToolAnnotations): string | null {
  const hints: string[] = [];
  if (annotations.readOnlyHint) hints.push("read-only");
  if (annotations.destructiveHint) hints.push("destructive");
  if (annotations.openWorldHint) hints.push("reaches outside this machine");
  if (!hints.length) return null;
  return `The server says the tool is ${joinWords(hints)} (its own claim).`;
}

export function approvalQuestion(request: ApprovalRequest): string {
  return `Run ${request.title || request.tool} from ${request.serverName}?`;
}

// Requests wait in arrival order; a request with the id of one already queued replaces it in place.
export function enqueueApproval(queue: ApprovalRequest[], request: ApprovalRequest): ApprovalRequest[] {
  const at = queue.findIndex((r) => r.id === request.id);
  if (at < 0) return [...queue, request];
  const next = queue.slice();
  next[at] = request;
  return next;
}

export function dropApproval(queue: ApprovalRequest[], id: number): ApprovalRequest[] {
  return queue.some((r) => r.id === id) ? queue.filter((r) => r.id !== id) : queue;
}

export interface McpChanged {
  server?: string;
  log?: boolean;
  rules?: boolean;
}

type Timer = ReturnType<typeof setTimeout>;

// Log lines come often: the shown logs of the servers named are read 150 ms after the first such event.
// Every other change reads the server list and rules (and those servers' logs) 100 ms after the last one.
export function createChangeScheduler(actions: { refreshAll(): void; refreshLogs(ids: string[]): void }) {
  let logTimer: Timer | null = null;
  let allTimer: Timer | null = null;
  const logIds = new Set<string>();
  const allIds = new Set<string>();
  return {
    onEvent(payload: McpChanged | null | undefined) {
      const server = payload?.server;
      if (payload?.log) {
        if (server) logIds.add(server);
        if (logTimer === null) {
          logTimer = setTimeout(() => {
            logTimer = null;
            const ids = [...logIds];
            logIds.clear();
            actions.refreshLogs(ids);
          }, 150);
        }
        return;
      }
      if (server) allIds.add(server);
      if (allTimer !== null) clearTimeout(allTimer);
      allTimer = setTimeout(() => {
        allTimer = null;
        const ids = [...allIds];
        allIds.clear();
        actions.refreshAll();
        if (ids.length) actions.refreshLogs(ids);
      }, 100);
    },
  };
}
