// One debug session as the interface speaks to its adapter in the debug adapter protocol: the start
// handshake (initialize, launch or attach, breakpoints once the adapter is initialized, configuration
// done), stepping, and what a stop shows (threads, the stopped thread's stack, the top frame's scopes
// and variables). The adapter runs in the extension host; `send` carries messages to it and
// `receive` takes its messages back.

export type SessionState = "starting" | "running" | "stopped" | "ended";

export interface DapVariable {
  name: string;
  value: string;
  type?: string;
  variablesReference: number;
}

export interface DapScope {
  name: string;
  variablesReference: number;
  expensive: boolean;
  variables: DapVariable[];
}

export interface DapFrame {
  id: number;
  name: string;
  path: string | null;
  source: string | null;
  line: number;
  column: number;
}

export interface DapThread {
  id: number;
  name: string;
}

export interface SessionView {
  id: string;
  name: string;
  state: SessionState;
  stopReason: string | null;
  threadId: number | null;
  threads: DapThread[];
  frames: DapFrame[];
  scopes: DapScope[];
}

export interface SessionHooks {
  send(message: object): void;
  changed(view: SessionView): void;
  output(category: string, text: string): void;
  ended(): void;
}

// Lines to send per source file: the adapter wants each file's whole list at once.
export type SourceBreakpoints = Map<string, { line: number; condition?: string; hitCondition?: string; logMessage?: string }[]>;

export const REQUEST_TIMEOUT_MS = 30000;

interface Waiting {
  resolve(body: any): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

export class DebugSession {
  private seq = 1;
  private waiting = new Map<number, Waiting>();
  private initialized: Promise<void>;
  private markInitialized: () => void = () => {};
  capabilities: Record<string, unknown> = {};
  view: SessionView;

  constructor(
    readonly id: string,
    name: string,
    readonly configuration: Record<string, unknown>,
    private readonly hooks: SessionHooks,
    private readonly timeoutMs = REQUEST_TIMEOUT_MS,
  ) {
    this.view = { id, name, state: "starting", stopReason: null, threadId: null, threads: [], frames: [], scopes: [] };
    this.initialized = new Promise((resolve) => (this.markInitialized = resolve));
  }

  request(command: string, args: unknown = {}): Promise<any> {
    if (this.view.state === "ended") return Promise.reject(new Error("The debug session has ended."));
    const seq = this.seq++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(seq);
        reject(new Error(`${command} timed out after ${this.timeoutMs} ms`));
      }, this.timeoutMs);
      this.waiting.set(seq, { resolve, reject, timer });
      this.hooks.send({ seq, type: "request", command, arguments: args });
    });
  }

  // The start handshake. Many adapters answer launch only after configuration is done, so launch is
  // sent without waiting, and breakpoints follow the adapter's "initialized" event.
  async start(breakpoints: SourceBreakpoints): Promise<void> {
    this.capabilities =
      (await this.request("initialize", {
        clientID: "zoltmirva",
        clientName: "ZOLTMIRVA",
        adapterID: String(this.configuration.type ?? ""),
        linesStartAt1: true,
        columnsStartAt1: true,
        pathFormat: "path",
        supportsVariableType: true,
        supportsRunInTerminalRequest: false,
      })) ?? {};
    const launched = this.request(this.configuration.request === "attach" ? "attach" : "launch", this.configuration);
    // A launch that fails before "initialized" ends the wait as well.
    await Promise.race([this.initialized, launched]);
    await this.sendAllBreakpoints(breakpoints);
    if (this.capabilities.supportsConfigurationDoneRequest) await this.request("configurationDone", {});
    await launched;
    if (this.view.state === "starting") this.update({ state: "running" });
  }

  async sendAllBreakpoints(breakpoints: SourceBreakpoints): Promise<void> {
    for (const [path, lines] of breakpoints) await this.setBreakpoints(path, lines);
  }

  setBreakpoints(path: string, lines: { line: number; condition?: string; hitCondition?: string; logMessage?: string }[]): Promise<any> {
    return this.request("setBreakpoints", {
      source: { path, name: path.slice(path.lastIndexOf("/") + 1) },
      breakpoints: lines,
      lines: lines.map((l) => l.line),
    });
  }

  receive(message: any): void {
    if (!message || typeof message !== "object") return;
    if (message.type === "response") {
      const entry = this.waiting.get(message.request_seq);
      if (!entry) return;
      this.waiting.delete(message.request_seq);
      clearTimeout(entry.timer);
      if (message.success) entry.resolve(message.body);
      else entry.reject(new Error(String(message.message || `${message.command} failed`)));
      return;
    }
    if (message.type !== "event") return;
    const body = message.body ?? {};
    switch (message.event) {
      case "initialized":
        this.markInitialized();
        return;
      case "output":
        if (typeof body.output === "string" && body.category !== "telemetry") this.hooks.output(String(body.category ?? "console"), body.output);
        return;
      case "stopped":
        void this.stopped(String(body.reason ?? "pause"), typeof body.threadId === "number" ? body.threadId : null);
        return;
      case "continued":
        this.update({ state: "running", stopReason: null, frames: [], scopes: [] });
        return;
      case "exited":
        if (typeof body.exitCode === "number") this.hooks.output("console", `The program exited with code ${body.exitCode}.\n`);
        return;
      case "terminated":
        this.end();
        return;
    }
  }

  // What a stop shows: the threads, the stack of the thread that stopped, the top frame's scopes and
  // their variables (expensive scopes are left closed).
  private async stopped(reason: string, threadId: number | null): Promise<void> {
    this.update({ state: "stopped", stopReason: reason });
    try {
      const threads: DapThread[] = ((await this.request("threads"))?.threads ?? []).map((t: any) => ({ id: Number(t.id), name: String(t.name ?? t.id) }));
      const thread = threadId ?? threads[0]?.id ?? null;
      this.update({ threads, threadId: thread });
      if (thread === null) return;
      const stack = await this.request("stackTrace", { threadId: thread, startFrame: 0, levels: 50 });
      const frames: DapFrame[] = (stack?.stackFrames ?? []).map((f: any) => ({
        id: Number(f.id),
        name: String(f.name ?? ""),
        path: typeof f.source?.path === "string" ? f.source.path : null,
        source: typeof f.source?.name === "string" ? f.source.name : typeof f.source?.path === "string" ? f.source.path : null,
        line: Number(f.line) || 0,
        column: Number(f.column) || 0,
      }));
      this.update({ frames });
      if (frames.length) await this.showFrame(frames[0].id);
    } catch (error) {
      this.hooks.output("stderr", `${error instanceof Error ? error.message : String(error)}\n`);
    }
  }

  async showFrame(frameId: number): Promise<void> {
    const scopes = (await this.request("scopes", { frameId }))?.scopes ?? [];
    const out: DapScope[] = [];
    for (const s of scopes) {
      const scope: DapScope = { name: String(s.name ?? ""), variablesReference: Number(s.variablesReference) || 0, expensive: !!s.expensive, variables: [] };
      if (scope.variablesReference && !scope.expensive) scope.variables = await this.variables(scope.variablesReference);
      out.push(scope);
    }
    // A newer stop or a continue may have come meanwhile.
    if (this.view.state === "stopped") this.update({ scopes: out });
  }

  async variables(reference: number): Promise<DapVariable[]> {
    const answer = await this.request("variables", { variablesReference: reference });
    return (answer?.variables ?? []).map((v: any) => ({
      name: String(v.name ?? ""),
      value: String(v.value ?? ""),
      type: typeof v.type === "string" ? v.type : undefined,
      variablesReference: Number(v.variablesReference) || 0,
    }));
  }

  private thread(): number {
    return this.view.threadId ?? this.view.threads[0]?.id ?? 1;
  }

  // Stepping: the view leaves the stopped state at once; the adapter's next stop brings it back.
  async step(command: "continue" | "next" | "stepIn" | "stepOut"): Promise<void> {
    if (this.view.state !== "stopped") return;
    const threadId = this.thread();
    this.update({ state: "running", stopReason: null, frames: [], scopes: [] });
    await this.request(command, { threadId });
  }

  async pause(): Promise<void> {
    if (this.view.state !== "running") return;
    await this.request("pause", { threadId: this.thread() });
  }

  async evaluate(expression: string): Promise<string> {
    const frameId = this.view.frames[0]?.id;
    const answer = await this.request("evaluate", { expression, context: "repl", ...(frameId !== undefined ? { frameId } : {}) });
    return String(answer?.result ?? "");
  }

  // Asks the adapter to end the program; the session ends when the adapter says so, or after a while
  // without an answer.
  async disconnect(): Promise<void> {
    if (this.view.state === "ended") return;
    try {
      await this.request("disconnect", { restart: false, terminateDebuggee: true });
    } catch {
      // An adapter that is gone or does not answer: the session ends all the same.
    }
    this.end();
  }

  end(): void {
    if (this.view.state === "ended") return;
    for (const entry of this.waiting.values()) {
      clearTimeout(entry.timer);
      entry.reject(new Error("The debug session has ended."));
    }
    this.waiting.clear();
    this.markInitialized();
    this.update({ state: "ended", frames: [], scopes: [], threads: [], stopReason: null });
    this.hooks.ended();
  }

  private update(change: Partial<SessionView>): void {
    this.view = { ...this.view, ...change };
    this.hooks.changed(this.view);
  }
}
