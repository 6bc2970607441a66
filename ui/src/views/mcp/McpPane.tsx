// The MCP pane: one server's status with start and stop, its tools with their verdicts and a form to run
// one, its log, and the settings form (also for a new server).

import { useEffect, useMemo, useState } from "react";
import { api } from "../../api";
import type { CallOutcome, McpServer, McpToolRow, ToolDecision } from "../../api/mcp_types";
import { errorMessage } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { confirm, notify } from "../../ui/notify";
import {
  argumentsTemplate,
  emptyServerForm,
  formFromServer,
  mcpPaneTitle,
  parseToolArguments,
  serverInputFromForm,
  verdictText,
  type McpPaneParams,
  type McpTab,
  type SecretRow,
  type ServerForm,
} from "./model";
import { loadServers, rememberSaved, setServerEnabled, useMcp, watchLog } from "./store";
import "../scm/scm.css";
import "./mcp.css";

function StatusLine({ server }: { server: McpServer }) {
  const [busy, setBusy] = useState(false);
  const run = async (what: "start" | "stop") => {
    setBusy(true);
    try {
      if (what === "start") await api.mcp.mcp_server_start({ id: server.id });
      else await api.mcp.mcp_server_stop({ id: server.id });
    } catch (error) {
      notify("error", `Could not ${what} ${server.name}: ${errorMessage(error)}`);
    } finally {
      setBusy(false);
      void loadServers();
    }
  };
  const live = server.status === "running" || server.status === "starting";
  return (
    <div className="mcp-status">
      <span className={`zv-badge mcp-status-badge mcp-${server.status}`} data-status={server.status}>
        {server.status}
      </span>
      {server.info && (
        <span className="zv-file-folder">
          {server.info.name} {server.info.version ?? ""} · MCP {server.info.protocolVersion}
        </span>
      )}
      {server.status === "running" && <span className="zv-file-folder">{server.toolCount} tools</span>}
      {!server.enabled && <span className="zv-badge zv-badge-off">disabled</span>}
      <span className="mcp-spacer" />
      {live ? (
        <button className="btn" data-action="stop" disabled={busy} onClick={() => void run("stop")}>
          Stop
        </button>
      ) : (
        <button className="btn primary" data-action="start" disabled={busy || !server.enabled} onClick={() => void run("start")}>
          {busy ? "Starting…" : "Start"}
        </button>
      )}
      {server.error && (
        <div className="mcp-error" role="alert" data-server-error="">
          {server.error}
        </div>
      )}
    </div>
  );
}

const DECISIONS: { value: ToolDecision | ""; label: string }[] = [
  { value: "", label: "No rule of its own" },
  { value: "allow", label: "Always allow" },
  { value: "ask", label: "Ask" },
  { value: "deny", label: "Deny" },
];

function ToolRow({ tool, onRun }: { tool: McpToolRow; onRun(tool: McpToolRow): void }) {
  const rules = useMcp((s) => s.rules);
  const own = rules.find((r) => r.pattern === tool.fullName)?.decision ?? "";
  const setRule = async (decision: string) => {
    try {
      await api.tools.tool_rule_set({ pattern: tool.fullName, decision: (decision || null) as ToolDecision | null });
    } catch (error) {
      notify("error", `Could not change the rule of ${tool.name}: ${errorMessage(error)}`);
    }
  };
  return (
    <li className="mcp-tool" data-tool={tool.name} data-verdict={tool.verdict.decision}>
      <div className="mcp-tool-top">
        <span className="mcp-tool-name">{tool.title ?? tool.name}</span>
        {tool.title && <span className="zv-file-folder">{tool.name}</span>}
        <span className={`zv-badge mcp-verdict mcp-verdict-${tool.verdict.decision}`} title={tool.fullName}>
          {verdictText(tool.verdict)}
        </span>
        <span className="mcp-spacer" />
        <select className="input mcp-rule" aria-label={`Rule for ${tool.name}`} value={own} onChange={(e) => void setRule(e.target.value)}>
          {DECISIONS.map((d) => (
            <option key={d.value} value={d.value}>
              {d.label}
            </option>
          ))}
        </select>
        <button className="btn" data-action="run-tool" onClick={() => onRun(tool)}>
          Run…
        </button>
      </div>
      {tool.description && <div className="mcp-tool-description">{tool.description}</div>}
    </li>
  );
}

function RunForm({ tool, onClose }: { tool: McpToolRow; onClose(): void }) {
  const [text, setText] = useState(() => argumentsTemplate(tool.inputSchema));
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<CallOutcome | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const run = async () => {
    const parsed = parseToolArguments(text);
    if ("error" in parsed) {
      setProblem(parsed.error);
      return;
    }
    setProblem(null);
    setBusy(true);
    try {
      setOutcome(await api.mcp.mcp_call({ server: tool.server, tool: tool.name, arguments: parsed.value, actor: { kind: "user" } }));
    } catch (error) {
      setOutcome(null);
      setProblem(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="mcp-run" data-run-tool={tool.name}>
      <div className="mcp-run-head">
        <strong>Run {tool.title ?? tool.name}</strong>
        <span className="mcp-spacer" />
        <button className="btn" onClick={onClose}>
          Close
        </button>
      </div>
      <label className="mcp-label">
        Arguments (a JSON object)
        <textarea className="input mcp-arguments" rows={6} value={text} onChange={(e) => setText(e.target.value)} spellCheck={false} />
      </label>
      <div className="mcp-run-buttons">
        <button className="btn primary" data-action="call-tool" disabled={busy} onClick={() => void run()}>
          {busy ? "Running…" : "Run"}
        </button>
      </div>
      {problem && (
        <div className="mcp-error" role="alert">
          {problem}
        </div>
      )}
      {outcome && (
        <div className="mcp-outcome" data-outcome={outcome.outcome} data-is-error={outcome.result?.isError ? "1" : "0"}>
          <div>
            {outcome.outcome} · {outcome.durationMs} ms{outcome.result?.isError ? " · the tool reported an error" : ""}
          </div>
          {outcome.error && <div className="mcp-error">{outcome.error}</div>}
          {outcome.result && <pre className="mcp-result">{resultText(outcome)}</pre>}
        </div>
      )}
    </div>
  );
}

function resultText(outcome: CallOutcome): string {
  const result = outcome.result;
  if (!result) return "";
  const parts = result.content.map((item) => {
    const piece = item as { type?: string; text?: string };
    return piece.type === "text" && typeof piece.text === "string" ? piece.text : JSON.stringify(item, null, 2);
  });
  if (result.structuredContent !== null && result.structuredContent !== undefined && !parts.length) {
    parts.push(JSON.stringify(result.structuredContent, null, 2));
  }
  return parts.join("\n");
}

function ToolsTab({ server }: { server: McpServer }) {
  const version = useMcp((s) => s.version);
  const [tools, setTools] = useState<McpToolRow[] | null>(null);
  const [running, setRunning] = useState<McpToolRow | null>(null);
  useEffect(() => {
    let live = true;
    api.mcp
      .mcp_tools({ id: server.id })
      .then((list) => live && setTools(list))
      .catch(() => live && setTools([]));
    return () => {
      live = false;
    };
  }, [server.id, server.status, server.toolCount, version]);
  if (server.status !== "running") {
    return <div className="zv-empty">Start the server to see its tools.</div>;
  }
  return (
    <div className="mcp-tools-tab">
      {running && <RunForm key={running.fullName} tool={running} onClose={() => setRunning(null)} />}
      {tools === null && <div className="zv-empty">Reading the tools…</div>}
      {tools?.length === 0 && <div className="zv-empty">This server offers no tools.</div>}
      <ul className="mcp-tools">
        {tools?.map((tool, index) => (
          <ToolRow key={`${tool.name}-${index}`} tool={tool} onRun={setRunning} />
        ))}
      </ul>
    </div>
  );
}

function LogTab({ server }: { server: McpServer }) {
  const lines = useMcp((s) => s.logs[server.id]);
  useEffect(() => watchLog(server.id), [server.id]);
  return <pre className="mcp-log" data-log={server.id}>{(lines ?? []).join("\n") || "Nothing logged yet."}</pre>;
}

function SecretRows({ label, rows, onChange }: { label: string; rows: SecretRow[]; onChange(rows: SecretRow[]): void }) {
  const update = (index: number, change: Partial<SecretRow>) => onChange(rows.map((row, i) => (i === index ? { ...row, ...change } : row)));
  return (
    <fieldset className="mcp-secrets" data-secrets={label}>
      <legend>{label}</legend>
      {rows.map((row, index) => (
        <div className="mcp-secret-row" key={index}>
          <input className="input" aria-label={`${label} name`} value={row.name} placeholder="NAME" onChange={(e) => update(index, { name: e.target.value })} />
          <input
            className="input"
            type="password"
            aria-label={`${label} value`}
            value={row.value ?? ""}
            placeholder="Stored value kept; type to replace it"
            onChange={(e) => update(index, { value: e.target.value === "" ? null : e.target.value })}
          />
          <button type="button" className="btn" onClick={() => onChange(rows.filter((_, i) => i !== index))}>
            Remove
          </button>
        </div>
      ))}
      <button type="button" className="btn" onClick={() => onChange([...rows, { name: "", value: "" }])}>
        Add
      </button>
    </fieldset>
  );
}

function SettingsTab({ server, onSaved }: { server: McpServer | null; onSaved(server: McpServer): void }) {
  const [form, setForm] = useState<ServerForm>(() => (server ? formFromServer(server) : emptyServerForm()));
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const set = (key: keyof ServerForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const save = async () => {
    setBusy(true);
    try {
      const saved = await api.mcp.mcp_server_save({ input: serverInputFromForm(form, server?.id ?? null) });
      setProblem(null);
      setForm(formFromServer(saved));
      notify("success", `${saved.name} saved`);
      rememberSaved(saved);
      onSaved(saved);
      void loadServers();
    } catch (error) {
      setProblem(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  const stdio = form.transport === "stdio";
  return (
    <form
      className="mcp-settings"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <label className="mcp-label">
        Name
        <input className="input" name="name" value={form.name} onChange={set("name")} placeholder="e.g. Files" />
      </label>
      <label className="mcp-label">
        Transport
        <select className="input" name="transport" value={form.transport} onChange={set("transport")}>
          <option value="stdio">Standard streams (a program on this machine)</option>
          <option value="http">Streamable HTTP</option>
        </select>
      </label>
      {stdio ? (
        <>
          <label className="mcp-label">
            Command
            <input className="input" name="command" value={form.command} onChange={set("command")} placeholder="e.g. npx" />
          </label>
          <label className="mcp-label">
            Arguments (one per line)
            <textarea className="input" name="args" rows={4} value={form.args} onChange={set("args")} spellCheck={false} />
          </label>
          <label className="mcp-label">
            Working folder
            <input className="input" name="cwd" value={form.cwd} onChange={set("cwd")} placeholder="The workspace root" />
          </label>
          <SecretRows label="Environment variables" rows={form.env} onChange={(env) => setForm((f) => ({ ...f, env }))} />
        </>
      ) : (
        <>
          <label className="mcp-label">
            URL
            <input className="input" name="url" value={form.url} onChange={set("url")} placeholder="https://example.com/mcp" />
          </label>
          <SecretRows label="Headers" rows={form.headers} onChange={(headers) => setForm((f) => ({ ...f, headers }))} />
        </>
      )}
      <label className="mcp-label">
        Time limit of a tool call (ms)
        <input className="input" name="timeoutMs" value={form.timeoutMs} onChange={set("timeoutMs")} inputMode="numeric" />
      </label>
      {problem && (
        <div className="mcp-error" role="alert" data-error-for="settings">
          {problem}
        </div>
      )}
      <div className="modal-buttons">
        <button type="submit" className="btn primary" data-action="save-server" disabled={busy}>
          {server ? "Save" : "Add Server"}
        </button>
      </div>
    </form>
  );
}

export function McpPane({ params, setParams, setTitle, close }: PaneProps<McpPaneParams>) {
  const servers = useMcp((s) => s.servers);
  const server = useMemo(() => servers?.find((s) => s.id === params.serverId) ?? null, [servers, params.serverId]);
  const tab: McpTab = params.serverId ? (params.tab ?? "tools") : "settings";

  useEffect(() => {
    if (servers === null) void loadServers();
  }, [servers]);
  useEffect(() => {
    if (!params.serverId || server) setTitle(mcpPaneTitle(server));
  }, [server, params.serverId, setTitle]);

  if (params.serverId && servers !== null && !server) {
    return (
      <div className="mcp-pane">
        <div className="zv-empty">This MCP server no longer exists.</div>
      </div>
    );
  }
  const remove = async () => {
    if (!server) return;
    if (!(await confirm("Remove MCP Server", `Remove ${server.name}? Its stored values and rules go with it.`, "Remove", true))) return;
    try {
      await api.mcp.mcp_server_remove({ id: server.id });
      close();
    } catch (error) {
      notify("error", `Could not remove ${server.name}: ${errorMessage(error)}`);
    }
    void loadServers();
  };
  const tabs: McpTab[] = server ? ["tools", "log", "settings"] : ["settings"];
  return (
    <div className="mcp-pane" data-mcp-pane={params.serverId ?? "new"}>
      <div className="mcp-head">
        <h2>{server ? server.name : "New MCP Server"}</h2>
        {server && (
          <>
            <button className="btn" onClick={() => void setServerEnabled(server, !server.enabled)}>
              {server.enabled ? "Disable" : "Enable"}
            </button>
            <button className="btn danger" onClick={() => void remove()}>
              Remove
            </button>
          </>
        )}
      </div>
      {server && <StatusLine server={server} />}
      <div className="mcp-tabs" role="tablist">
        {tabs.map((t) => (
          <button key={t} role="tab" aria-selected={t === tab} className={`mcp-tab ${t === tab ? "mcp-tab-on" : ""}`} data-tab={t} onClick={() => setParams({ ...params, tab: t })}>
            {t === "tools" ? "Tools" : t === "log" ? "Log" : "Settings"}
          </button>
        ))}
      </div>
      <div className="mcp-body">
        {tab === "tools" && server && <ToolsTab server={server} />}
        {tab === "log" && server && <LogTab server={server} />}
        {tab === "settings" && (
          <SettingsTab
            key={server?.id ?? "new"}
            server={server}
            onSaved={(saved) => {
              setTitle(mcpPaneTitle(saved));
              if (!params.serverId) setParams({ serverId: saved.id, tab: "tools" });
            }}
          />
        )}
      </div>
    </div>
  );
}
