// Tasks of editor extensions: the host's providers are asked for them ("tasks.provide"), and a run
// happens here, each in a terminal of its own: a shell line or a process in a back-end terminal that
// the page observes to its end, or a custom execution in a terminal the extension implements. The
// host hears of every run's start and end ("tasks.started", "tasks.ended").

import { api } from "../api";
import { Channel } from "../bridge";
import { openPaneNow } from "../layout/dock";
import { getSetting } from "../settings/effective";
import { extensionTaskEnded, extensionTaskStarted } from "../shell/running_tasks";
import { shellQuote } from "../shell/tasks_model";
import { firstRoot } from "../workspace/store";
import type { ExtHostConnection } from "./connection";
import { extHost } from "./runtime";
import { setPty, useExtHost } from "./store";

export interface TaskExecutionRecord {
  kind: "shell" | "process" | "custom";
  commandLine?: string;
  command?: string;
  process?: string;
  args?: string[];
  options?: { cwd?: string; env?: Record<string, string | null>; executable?: string; shellArgs?: string[] } | null;
}

export interface TaskRecord {
  id: string;
  label: string;
  type: string;
  source: string;
  detail: string | null;
  group: string | null;
  extensionId: string | null;
  execution: TaskExecutionRecord | null;
  [key: string]: unknown;
}

// What a terminal for the run is started with (the back end's `terminal_spawn`).
export interface TaskSpawn {
  shell: string | null;
  args: string[];
  cwd: string | null;
  env: Record<string, string | null> | null;
  title: string;
}

export interface TaskServices {
  spawn(spawn: TaskSpawn, onEvent: (message: { event: string; data?: string; code?: number | null }) => void): Promise<{ id: number; pid: number | null }>;
  write(id: number, data: string): Promise<unknown>;
  kill(id: number): Promise<unknown>;
  showTerminal(id: number, title: string, cwd: string | null): void;
  showPty(terminalId: string, title: string, extensionId: string): void;
  startCustom(taskId: string, terminalId: string): Promise<unknown>;
  notify(method: string, args: unknown[]): void;
  shell(): string | null;
  root(): string | null;
}

// The cursor-position question some programs ask at start; with no screen yet, it is answered once.
const CURSOR_QUESTION = "\x1b[6n";
const CURSOR_ANSWER = "\x1b[1;1R";

export function nothingToRun(label: string): Error {
  return new Error(`the task "${label}" has nothing to run`);
}

// The terminal a shell or process task starts: a shell line runs as the shell's command (its words
// quoted when given apart), a process runs directly.
export function spawnOf(task: TaskRecord, shell: string | null, root: string | null): TaskSpawn {
  const execution = task.execution;
  const title = `Task - ${task.label}`;
  const options = execution?.options ?? null;
  const cwd = typeof options?.cwd === "string" && options.cwd ? options.cwd : root;
  const env = options?.env && Object.keys(options.env).length ? options.env : null;
  if (execution?.kind === "process" && execution.process) {
    return { shell: execution.process, args: (execution.args ?? []).map(String), cwd, env, title };
  }
  if (execution?.kind === "shell") {
    const line =
      typeof execution.commandLine === "string"
        ? execution.commandLine
        : [execution.command ?? "", ...(execution.args ?? [])].filter((w, i) => i > 0 || w !== "").map((w) => shellQuote(String(w))).join(" ");
    if (line.trim()) {
      const shellArgs = Array.isArray(options?.shellArgs) ? options!.shellArgs.map(String) : ["-c"];
      return { shell: options?.executable || shell, args: [...shellArgs, line], cwd, env, title };
    }
  }
  throw nothingToRun(task.label);
}

interface Run {
  task: TaskRecord;
  session: number | null;
  pty: string | null;
  started: boolean;
  ended: boolean;
  // An end that came before the start was told: told right after it.
  endedEarly?: number | null;
}

export class TaskRunner {
  private runs = new Map<string, Run>();
  private counter = 0;

  constructor(private readonly services: TaskServices) {}

  // Starts the task and answers its run's id once it runs.
  async execute(task: TaskRecord): Promise<string> {
    const runId = `run-${++this.counter}`;
    if (task.execution?.kind === "custom") return this.executeCustom(runId, task);
    const spawn = spawnOf(task, this.services.shell(), this.services.root());
    const run: Run = { task, session: null, pty: null, started: false, ended: false };
    this.runs.set(runId, run);
    let answered = false;
    const early: string[] = [];
    const answerCursor = (data: string) => {
      if (answered || !data.includes(CURSOR_QUESTION)) return;
      if (run.session === null) return void early.push(data);
      answered = true;
      void this.services.write(run.session, CURSOR_ANSWER).catch(() => {});
    };
    let started: { id: number; pid: number | null };
    try {
      started = await this.services.spawn(spawn, (message) => {
        if (message.event === "data" || message.event === "replay") answerCursor(message.data ?? "");
        else this.end(runId, typeof message.code === "number" ? message.code : null);
      });
    } catch (error) {
      this.runs.delete(runId);
      throw error;
    }
    run.session = started.id;
    if (early.length) answerCursor(early.join(""));
    this.services.showTerminal(started.id, spawn.title, spawn.cwd);
    this.markStarted(runId, run, started.pid);
    return runId;
  }

  private async executeCustom(runId: string, task: TaskRecord): Promise<string> {
    const terminal = `task-terminal-${runId}`;
    const title = `Task - ${task.label}`;
    const run: Run = { task, session: null, pty: terminal, started: false, ended: false };
    this.runs.set(runId, run);
    this.services.showPty(terminal, title, task.extensionId ?? "");
    try {
      await this.services.startCustom(task.id, terminal);
    } catch (error) {
      this.runs.delete(runId);
      throw error;
    }
    this.markStarted(runId, run, null);
    return runId;
  }

  private markStarted(runId: string, run: Run, pid: number | null): void {
    run.started = true;
    extensionTaskStarted(runId, run.task.label);
    this.services.notify("tasks.started", [runId, run.task, pid]);
    if (run.endedEarly !== undefined) this.end(runId, run.endedEarly);
  }

  // The terminal of a custom execution ended with its code.
  ptyExited(terminal: string, code: number | null): void {
    for (const [runId, run] of this.runs) if (run.pty === terminal) this.end(runId, code);
  }

  end(runId: string, code: number | null): void {
    const run = this.runs.get(runId);
    if (!run || run.ended) return;
    if (!run.started) {
      run.endedEarly = code;
      return;
    }
    run.ended = true;
    this.runs.delete(runId);
    extensionTaskEnded(runId);
    this.services.notify("tasks.ended", [runId, code]);
  }

  async terminate(runId: string): Promise<void> {
    const run = this.runs.get(runId);
    if (!run) return;
    if (run.session !== null) await this.services.kill(run.session).catch(() => {});
    if (run.pty !== null) {
      this.services.notify("terminal.ptyClose", [run.pty]);
      this.end(runId, null);
    }
  }

  running(): { runId: string; task: TaskRecord }[] {
    return [...this.runs].map(([runId, run]) => ({ runId, task: run.task }));
  }
}

export const realTaskServices: TaskServices = {
  spawn: async (spawn, onEvent) => {
    const channel = new Channel<{ event: string; data?: string; code?: number | null }>((message) => {
      onEvent(message);
      if (message.event !== "data" && message.event !== "replay") channel.close();
    });
    try {
      const info = await api.terminal.terminal_spawn<{ id: number; pid?: number | null }>({
        shell: spawn.shell,
        cwd: spawn.cwd,
        cols: 160,
        rows: 30,
        args: spawn.args,
        env: spawn.env,
        title: spawn.title,
        observe: true,
        onEvent: channel,
      });
      return { id: info.id, pid: info.pid ?? null };
    } catch (error) {
      channel.close();
      throw error;
    }
  },
  write: (id, data) => api.terminal.terminal_write({ id, data }),
  kill: (id) => api.terminal.terminal_kill({ id }),
  showTerminal: (id, title, cwd) =>
    void openPaneNow({ type: "session", title, params: { kind: "shell", title, cwd, shell: null, task: null, sessionId: id }, placement: "panel" }),
  showPty: (terminal, title, extensionId) => {
    setPty(terminal, { extensionId, name: title, output: "", exited: null });
    openPaneNow({ type: "pty", title, params: { terminal }, placement: "panel" });
  },
  startCustom: (taskId, terminal) => extHost.call("tasks.startCustom", [taskId, terminal]),
  notify: (method, args) => extHost.notify(method, args),
  shell: () => getSetting<string>("terminal.shell") || null,
  root: () => firstRoot(),
};

export const taskRunner = new TaskRunner(realTaskServices);

// Custom runs end when their terminal's process does.
useExtHost.subscribe((state, before) => {
  if (state.ptys === before.ptys) return;
  for (const [id, pty] of Object.entries(state.ptys)) {
    if (pty.exited !== null && before.ptys[id]?.exited === null) taskRunner.ptyExited(id, pty.exited);
  }
});

// The tasks the extensions' providers give, of one type or all; their extensions are activated first.
export async function providedTasks(type: string | null = null): Promise<TaskRecord[]> {
  await extHost.start("startup");
  if (!extHost.current) return [];
  const list = await extHost.call("tasks.provide", [type]);
  return Array.isArray(list) ? (list as TaskRecord[]).filter((t) => t && typeof t.id === "string" && typeof t.label === "string") : [];
}

export function installTaskHandlers(connection: ExtHostConnection): void {
  const on = connection.onRequest.bind(connection);
  on("tasks.execute", ([task]) => {
    const record = task && typeof task === "object" ? (task as TaskRecord) : null;
    if (!record) throw nothingToRun("");
    return taskRunner.execute(record);
  });
  on("tasks.fetch", async ([filter]) => {
    const type = filter && typeof filter === "object" && typeof (filter as { type?: unknown }).type === "string" ? (filter as { type: string }).type : null;
    const list = await connection.call("tasks.provide", [type]);
    return Array.isArray(list) ? list : [];
  });
  on("tasks.terminate", async ([runId]) => {
    await taskRunner.terminate(String(runId));
    return null;
  });
}
