// The extension host's life on the page: starting it with a reason, "init", the crash and restart
// policy, and stopping. Everything it needs from the back end and the rest of the page comes through
// `HostDeps`, so that the whole state machine runs in tests without a window.

import { ExtHostConnection } from "./connection";
import { exitTexts, recordExit, RESTART_DELAY_MS, TOO_MANY_EXITS_QUESTION } from "./restart_policy";
import { clearExtensionChannels, hostLog, setStatuses, useExtHost, type NodeCheck } from "./store";

export type StartReason =
  | "startup"
  | "an extension was installed"
  | "restart after a crash"
  | "restarted by the user"
  | "an extension was disabled or removed"
  | "another folder was opened"
  | "debugging"
  | `view ${string}`;

export interface ExtensionRecord {
  id: string;
  dir: string;
  manifest: Record<string, unknown>;
}

// One event of the host's channel (the back end sends them in arrays).
export type HostEvent = { event: "message"; data: string } | { event: "log"; data: string } | { event: "exit"; code: number | null };

export interface StartAnswer {
  generation: number;
  pid: number;
  node: string;
  nodeVersion: string;
  script: string;
}

export interface HostPaths {
  webviewPort: number;
  appRoot: string;
  dataDir: string;
}

export interface HostDeps {
  // False outside the desktop shell (a plain browser during development): nothing starts.
  inDesktop(): boolean;
  // Installed extensions that are not switched off, with their manifests.
  extensions(): Promise<ExtensionRecord[]>;
  nodePathSetting(): string;
  nodeCheck(nodePath: string | null): Promise<NodeCheck | null>;
  paths(): Promise<HostPaths>;
  settings(): Promise<{ user: Record<string, unknown>; workspace: Record<string, unknown> }>;
  machineId(): string;
  defaultShell(): Promise<string>;
  appVersion(): Promise<string>;
  workspace(): unknown;
  themeKind(): number;
  languages(): string[];
  start(nodePath: string | null, onEvents: (events: HostEvent[]) => void): Promise<StartAnswer>;
  send(generation: number, messages: string[]): Promise<unknown>;
  stop(): Promise<unknown>;
  // Installs the handlers of the host's requests and notifications on a new connection.
  installHandlers(connection: ExtHostConnection): void;
  // Tells a host that has just started what is open (documents, editors, terminals, breakpoints).
  afterStart(connection: ExtHostConnection): void;
  // The page forgets the host: documents, trees, terminals, web views (their pages are removed).
  cleanup(): void;
  // A question with buttons; answers the chosen button or null.
  ask(question: string, buttons: string[]): Promise<string | null>;
  showLog(): void;
  now(): number;
  later(fn: () => void, ms: number): void;
  newSessionId(): string;
}

export const RESTART_BUTTON = "Restart Extension Host";
export const SHOW_LOG_BUTTON = "Show Log";

// An extension the host can run: it names a `main` entry.
export const runnable = (extension: ExtensionRecord) => typeof extension.manifest?.main === "string" && extension.manifest.main !== "";

export class ExtHost {
  private connection: ExtHostConnection | null = null;
  private generation: number | null = null;
  private starting: Promise<void> | null = null;
  private stoppedByUser = false;
  private exits: number[] = [];
  private webviewPort: number | null = null;

  constructor(private readonly deps: HostDeps) {}

  get current(): ExtHostConnection | null {
    return this.connection && !this.connection.closed ? this.connection : null;
  }

  get port(): number | null {
    return this.webviewPort;
  }

  // Starts the host unless it runs; a start under way is awaited.
  start(reason: StartReason): Promise<void> {
    if (!this.deps.inDesktop()) return Promise.resolve();
    if (this.current) return Promise.resolve();
    if (this.starting) return this.starting;
    this.starting = this.run(reason).finally(() => {
      this.starting = null;
    });
    return this.starting;
  }

  private async run(reason: StartReason): Promise<void> {
    const deps = this.deps;
    this.stoppedByUser = false;
    let connection: ExtHostConnection | null = null;
    try {
      const extensions = await deps.extensions();
      if (!extensions.some(runnable)) {
        useExtHost.setState({ state: "off", message: null });
        return;
      }
      useExtHost.setState({ state: "starting", message: null });
      const nodePath = deps.nodePathSetting().trim() || null;
      const node = await deps.nodeCheck(nodePath).catch(() => null);
      if (!node || node.problem || !node.path) {
        const message = node?.problem || "Node.js was not found.";
        hostLog("error", message);
        useExtHost.setState({ state: "no-node", message, node });
        return;
      }
      useExtHost.setState({ node });
      const [paths, config, shell, appVersion] = await Promise.all([
        deps.paths(),
        deps.settings(),
        deps.defaultShell(),
        deps.appVersion().catch(() => "0.0.0"),
      ]);
      this.webviewPort = paths.webviewPort;

      // Messages that arrive before the start answers are held and applied in order afterwards.
      let held: HostEvent[] | null = [];
      let generation: number | null = null;
      const onEvents = (events: HostEvent[]) => {
        if (held) held.push(...events);
        else if (connection) this.apply(connection, generation, events);
      };
      const started = await deps.start(node.path, onEvents);
      generation = started.generation;
      const fresh = new ExtHostConnection({
        send: (messages) => deps.send(started.generation, messages),
        warn: (text) => hostLog("warn", text),
        onSendFailure: (error) => hostLog("error", `Could not send to the extension host: ${describe(error)}`),
      });
      connection = fresh;
      this.connection = fresh;
      this.generation = started.generation;
      deps.installHandlers(fresh);
      const early = held;
      held = null;
      this.apply(fresh, generation, early);
      clearExtensionChannels();
      hostLog("info", `Starting the extension host (${reason}): Node ${started.nodeVersion} at ${started.node}`);
      if (fresh.closed) throw new Error("The extension host stopped");

      const statuses = await fresh.call("init", [
        {
          appName: "ZOLTMIRVA",
          appVersion,
          vscodeVersion: "1.110.0",
          appRoot: paths.appRoot,
          dataDir: paths.dataDir,
          machineId: deps.machineId(),
          sessionId: deps.newSessionId(),
          language: "en",
          shell,
          themeKind: deps.themeKind(),
          logLevel: 3,
          workspace: deps.workspace(),
          extensions,
          config,
          languages: deps.languages(),
          webviewPort: paths.webviewPort,
        },
      ]);
      setStatuses(statuses);
      useExtHost.setState({ state: "running", message: null, startedAt: deps.now() });
      deps.afterStart(fresh);
    } catch (error) {
      const message = describe(error);
      hostLog("error", `The extension host could not start: ${message}`);
      useExtHost.setState({ state: "failed", message });
      if (connection) connection.close(message);
      if (this.connection === connection) this.connection = null;
      await deps.stop().catch(() => {});
    }
  }

  private apply(connection: ExtHostConnection, generation: number | null, events: HostEvent[]): void {
    for (const event of events) {
      if (event.event === "message") connection.receive(event.data);
      else if (event.event === "log") hostLog("output", event.data.replace(/\n$/, ""));
      else if (event.event === "exit") this.exited(connection, generation, event.code ?? null);
    }
  }

  private exited(connection: ExtHostConnection, generation: number | null, code: number | null): void {
    connection.close("The extension host stopped");
    // An old host's exit, after a new one took its place, changes nothing.
    if (this.connection !== connection || this.generation !== generation) return;
    this.connection = null;
    if (this.stoppedByUser) return;
    const texts = exitTexts(code);
    hostLog("error", texts.log);
    const decision = recordExit(this.exits, this.deps.now());
    this.exits = decision.exits;
    useExtHost.setState({ state: "crashed", message: texts.message });
    this.deps.cleanup();
    if (decision.restart) {
      this.deps.later(() => void this.start("restart after a crash"), RESTART_DELAY_MS);
      return;
    }
    void this.deps.ask(TOO_MANY_EXITS_QUESTION, [RESTART_BUTTON, SHOW_LOG_BUTTON]).then((choice) => {
      if (choice === RESTART_BUTTON) void this.restart("restarted by the user");
      else if (choice === SHOW_LOG_BUTTON) this.deps.showLog();
    });
  }

  async stop(): Promise<void> {
    if (this.starting) await this.starting.catch(() => {});
    this.stoppedByUser = true;
    useExtHost.setState({ state: "stopped", message: null, statuses: {} });
    this.connection?.close("The extension host was stopped");
    this.connection = null;
    this.generation = null;
    this.deps.cleanup();
    await this.deps.stop().catch(() => {});
  }

  async restart(reason: StartReason = "restarted by the user"): Promise<void> {
    await this.stop();
    this.exits = [];
    await this.start(reason);
  }

  call<T = unknown>(method: string, args: unknown[] = [], signal?: AbortSignal): Promise<T> {
    const connection = this.current;
    if (!connection) return Promise.reject(new Error("The extension host is not running."));
    return connection.call<T>(method, args, signal);
  }

  notify(method: string, args: unknown[] = []): void {
    this.current?.notify(method, args);
  }
}

export function describe(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}
