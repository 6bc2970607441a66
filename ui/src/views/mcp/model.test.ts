import { afterEach, describe, expect, it, vi } from "vitest";
import type { ApprovalRequest, McpServer } from "../../api/mcp_types";
import {
  argumentsTemplate,
  createChangeScheduler,
  dropApproval,
  enqueueApproval,
  formFromServer,
  hintsText,
  mcpPaneTitle,
  parseToolArguments,
  serverInputFromForm,
} from "./model";

const request = (id: number, tool = "read"): ApprovalRequest => ({
  id,
  server: "files",
  serverName: "Files",
  tool,
  fullName: `mcp__files__${tool}`,
  title: null,
  description: null,
  annotations: {},
  arguments: "{}",
  requestedBy: "the plugin p",
});

describe("server form", () => {
  it("keeps stored values unless a new one is typed, and sends one argument per non-empty line", () => {
    const server = {
      id: "files", name: "Files", transport: "stdio", command: "node", args: ["a b", "c"], cwd: null, url: null,
      envNames: ["API_KEY"], headerNames: [], enabled: true, timeoutMs: 5000,
    } as unknown as McpServer;
    const form = formFromServer(server);
    expect(form.args).toBe("a b\nc");
    form.args = "a b\n\n  \nc\n";
    form.env.push({ name: " NEW ", value: "v" }, { name: "", value: "ignored" });
    const input = serverInputFromForm(form, "files");
    expect(input.args).toEqual(["a b", "c"]);
    expect(input.env).toEqual([{ name: "API_KEY", value: null }, { name: "NEW", value: "v" }]);
    expect(input.cwd).toBeNull();
    expect(input.timeoutMs).toBe(5000);
    expect(input.enabled).toBeNull();
  });

  it("titles a new server and a saved one", () => {
    expect(mcpPaneTitle(null)).toBe("New MCP Server");
    expect(mcpPaneTitle({ name: "Files" })).toBe("MCP: Files");
  });
});

describe("tool arguments", () => {
  it.each([
    ["", { value: {} }],
    ['{"a": 1}', { value: { a: 1 } }],
  ])("reads %j", (text, expected) => expect(parseToolArguments(text)).toEqual(expected));

  it.each(["[1]", "null", "3", "{"])("refuses %j", (text) => expect("error" in parseToolArguments(text)).toBe(true));

  it("starts from the schema's properties", () => {
    expect(JSON.parse(argumentsTemplate({ properties: { path: { type: "string" }, n: { type: "integer" } } }))).toEqual({
      path: "",
      n: 0,
    });
    expect(argumentsTemplate({ type: "object" })).toBe("{}");
  });
});

describe("approvals", () => {
  it("shows the server's own hints", () => {
    expect(hintsText({})).toBeNull();
    expect(hintsText({ readOnlyHint: false })).toBeNull();
    expect(hintsText({ readOnlyHint: true })).toBe("The server says the tool is read-only (its own claim).");
    expect(hintsText({ destructiveHint: true, openWorldHint: true })).toBe(
      "The server says the tool is destructive and reaches outside this machine (its own claim).",
    );
  });

  it("keeps one request per id, in arrival order", () => {
    let queue = enqueueApproval([], request(1));
    queue = enqueueApproval(queue, request(2));
    queue = enqueueApproval(queue, request(1, "write"));
    expect(queue.map((r) => [r.id, r.tool])).toEqual([[1, "write"], [2, "read"]]);
    expect(dropApproval(queue, 1).map((r) => r.id)).toEqual([2]);
    expect(dropApproval(queue, 9)).toBe(queue);
  });
});

describe("refresh after mcp-changed", () => {
  afterEach(() => vi.useRealTimers());

  it("reads logs 150 ms after the first log event and the list 100 ms after the last change", () => {
    vi.useFakeTimers();
    const refreshAll = vi.fn();
    const refreshLogs = vi.fn();
    const scheduler = createChangeScheduler({ refreshAll, refreshLogs });
    scheduler.onEvent({ server: "a", log: true });
    vi.advanceTimersByTime(100);
    scheduler.onEvent({ server: "b", log: true });
    vi.advanceTimersByTime(50);
    expect(refreshLogs).toHaveBeenCalledWith(["a", "b"]);

    scheduler.onEvent({ server: "a" });
    vi.advanceTimersByTime(80);
    scheduler.onEvent({ rules: true });
    vi.advanceTimersByTime(80);
    expect(refreshAll).not.toHaveBeenCalled();
    vi.advanceTimersByTime(20);
    expect(refreshAll).toHaveBeenCalledTimes(1);
    expect(refreshLogs).toHaveBeenLastCalledWith(["a"]);
  });
});
