import { describe, expect, it } from "vitest";
import { spawnOf, TaskRunner, type TaskRecord, type TaskServices } from "./tasks";

const task = (execution: TaskRecord["execution"], label = "build it"): TaskRecord => ({
  id: "task-1",
  label,
  type: "zoltecho",
  source: "zoltecho",
  detail: null,
  group: null,
  extensionId: "zolt-test.debug-tasks",
  execution,
});

describe("what a task's terminal starts", () => {
  it.each([
    ["a shell line", { kind: "shell", commandLine: "make all && echo done" }, { shell: "/bin/zsh", args: ["-c", "make all && echo done"] }],
    ["a command and its words, quoted", { kind: "shell", command: "echo", args: ["two words", "it's"] }, { shell: "/bin/zsh", args: ["-c", `echo 'two words' 'it'\\''s'`] }],
    ["the task's own shell", { kind: "shell", commandLine: "ls", options: { executable: "/bin/bash", shellArgs: ["-lc"] } }, { shell: "/bin/bash", args: ["-lc", "ls"] }],
    ["a process, run directly", { kind: "process", process: "/bin/echo", args: ["a b", "c"] }, { shell: "/bin/echo", args: ["a b", "c"] }],
  ] as const)("%s", (_what, execution, expected) => {
    const spawn = spawnOf(task(execution as TaskRecord["execution"]), "/bin/zsh", "/w");
    expect(spawn).toEqual({ ...expected, cwd: "/w", env: null, title: "Task - build it" });
  });

  it("takes the task's folder and environment when it names them", () => {
    const spawn = spawnOf(task({ kind: "process", process: "/bin/true", options: { cwd: "/elsewhere", env: { A: "1" } } }), null, "/w");
    expect(spawn.cwd).toBe("/elsewhere");
    expect(spawn.env).toEqual({ A: "1" });
  });

  it.each([
    ["no execution", null],
    ["an empty shell line", { kind: "shell", commandLine: "  " }],
    ["a shell command without words", { kind: "shell", command: "", args: [] }],
    ["a process without a program", { kind: "process", process: "" }],
  ] as const)("%s is refused with the task's label", (_what, execution) => {
    expect(() => spawnOf(task(execution as TaskRecord["execution"], "idle"), null, "/w")).toThrow('the task "idle" has nothing to run');
  });
});

function fakeServices() {
  const notes: [string, unknown[]][] = [];
  const writes: [number, string][] = [];
  const shown: string[] = [];
  const custom: [string, string][] = [];
  const killed: number[] = [];
  let emit: (m: { event: string; data?: string; code?: number | null }) => void = () => {};
  let beforeAnswer: (() => void) | null = null;
  const services: TaskServices = {
    spawn: async (_spawn, onEvent) => {
      emit = onEvent;
      beforeAnswer?.();
      return { id: 41, pid: 999 };
    },
    write: async (id, data) => void writes.push([id, data]),
    kill: async (id) => void killed.push(id),
    showTerminal: (id, title) => void shown.push(`session ${id} ${title}`),
    showPty: (terminal, title) => void shown.push(`pty ${terminal} ${title}`),
    startCustom: async (taskId, terminal) => void custom.push([taskId, terminal]),
    notify: (method, args) => void notes.push([method, args]),
    shell: () => null,
    root: () => "/w",
  };
  return { services, notes, writes, shown, custom, killed, emit: (m: Parameters<typeof emit>[0]) => emit(m), setBeforeAnswer: (f: () => void) => (beforeAnswer = f) };
}

describe("task runs", () => {
  it("a shell task starts, answers the cursor question once, and ends with its exit code", async () => {
    const f = fakeServices();
    const runner = new TaskRunner(f.services);
    const runId = await runner.execute(task({ kind: "shell", commandLine: "echo hi" }));
    expect(f.shown).toEqual(["session 41 Task - build it"]);
    expect(f.notes).toEqual([["tasks.started", [runId, task({ kind: "shell", commandLine: "echo hi" }), 999]]]);
    f.emit({ event: "data", data: "a\x1b[6nb" });
    f.emit({ event: "data", data: "\x1b[6n" });
    expect(f.writes).toEqual([[41, "\x1b[1;1R"]]);
    expect(runner.running().map((r) => r.runId)).toEqual([runId]);
    f.emit({ event: "exit", code: 2 });
    f.emit({ event: "exit", code: 2 });
    expect(f.notes.slice(1)).toEqual([["tasks.ended", [runId, 2]]]);
    expect(runner.running()).toEqual([]);
  });

  it("a run that ends before its start is told is told started first, then ended", async () => {
    const f = fakeServices();
    f.setBeforeAnswer(() => {
      f.emit({ event: "data", data: "\x1b[6n" });
      f.emit({ event: "exit", code: 0 });
    });
    const runId = await new TaskRunner(f.services).execute(task({ kind: "process", process: "/bin/true" }));
    expect(f.notes.map(([m, a]) => `${m} ${a[0]}`)).toEqual([`tasks.started ${runId}`, `tasks.ended ${runId}`]);
    // The question asked before the terminal's id was known is answered once it is.
    expect(f.writes).toEqual([[41, "\x1b[1;1R"]]);
  });

  it("a custom task runs in the extension's terminal and ends when that terminal does", async () => {
    const f = fakeServices();
    const runner = new TaskRunner(f.services);
    const runId = await runner.execute(task({ kind: "custom" }, "custom words"));
    const terminal = f.custom[0][1];
    expect(f.custom).toEqual([["task-1", terminal]]);
    expect(f.shown).toEqual([`pty ${terminal} Task - custom words`]);
    runner.ptyExited("some-other-terminal", 1);
    runner.ptyExited(terminal, 3);
    expect(f.notes.map(([m, a]) => [m, a[0], m === "tasks.ended" ? a[1] : null])).toEqual([
      ["tasks.started", runId, null],
      ["tasks.ended", runId, 3],
    ]);
  });

  it("terminating kills the terminal; a task with nothing to run starts nothing", async () => {
    const f = fakeServices();
    const runner = new TaskRunner(f.services);
    const runId = await runner.execute(task({ kind: "shell", commandLine: "sleep 100" }));
    await runner.terminate(runId);
    expect(f.killed).toEqual([41]);
    await expect(runner.execute(task(null, "empty"))).rejects.toThrow('the task "empty" has nothing to run');
    expect(f.shown).toHaveLength(1);
  });
});
