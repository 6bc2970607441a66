// The shapes the MCP and tool-rule commands send and answer, as the back end writes them.

export type McpTransportKind = "stdio" | "http";
export type McpServerStatus = "stopped" | "starting" | "running" | "failed";
export type ToolDecision = "allow" | "ask" | "deny";

export interface McpServerInfo {
  name: string;
  version: string | null;
  title: string | null;
  protocolVersion: string;
  instructions: string | null;
  hasTools: boolean;
  toolsListChanged: boolean;
}

export interface McpServer {
  id: string;
  name: string;
  transport: McpTransportKind;
  command: string | null;
  args: string[];
  cwd: string | null;
  url: string | null;
  envNames: string[];
  headerNames: string[];
  enabled: boolean;
  timeoutMs: number;
  createdMs: number;
  updatedMs: number;
  status: McpServerStatus;
  error: string | null;
  info: McpServerInfo | null;
  toolCount: number;
  pid: number | null;
  startedMs: number | null;
}

// One environment variable or header of a save; a null value keeps what is stored under that name.
export interface SecretInput {
  name: string;
  value: string | null;
}

export interface ServerInput {
  id: string | null;
  name: string;
  transport: McpTransportKind;
  command: string | null;
  args: string[];
  cwd: string | null;
  url: string | null;
  env: SecretInput[];
  headers: SecretInput[];
  timeoutMs: number | null;
  enabled: null;
}

export interface ToolAnnotations {
  title?: string;
  readOnlyHint?: boolean;
  destructiveHint?: boolean;
  idempotentHint?: boolean;
  openWorldHint?: boolean;
}

export interface ToolVerdict {
  decision: ToolDecision;
  rule: string | null;
}

export interface McpToolRow {
  server: string;
  name: string;
  fullName: string;
  title: string | null;
  description: string | null;
  inputSchema: Record<string, unknown>;
  outputSchema: Record<string, unknown> | null;
  annotations: ToolAnnotations;
  verdict: ToolVerdict;
}

export interface ToolRule {
  pattern: string;
  decision: ToolDecision;
}

export type ToolActor = { kind: "user" } | { kind: "plugin"; id: string; command: string | null };

export interface ToolCallResult {
  content: unknown[];
  structuredContent: unknown;
  isError: boolean;
}

export interface CallOutcome {
  fullName: string;
  verdict: ToolVerdict;
  outcome: "allowed" | "approved" | "denied" | "refused";
  result: ToolCallResult | null;
  error: string | null;
  durationMs: number;
}

// The "tool-approval" event: a plugin's call waiting for the user.
export interface ApprovalRequest {
  id: number;
  server: string;
  serverName: string;
  tool: string;
  fullName: string;
  title: string | null;
  description: string | null;
  annotations: ToolAnnotations;
  arguments: string;
  requestedBy: string;
}

export interface ApprovalAnswer {
  allow: boolean;
  remember: boolean;
}
