// A back-end terminal in the terminal emulator: spawned or attached on the pane's channel, resized
// with the pane, detached while hidden and attached again (with the replayed screen) when shown.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "react";
import { api } from "../../api";
import { Channel, errorMessage, isAppError } from "../../bridge";
import { useSetting } from "../../settings/effective";
import { settingNow } from "../common/settings";
import type { ShellParams } from "./open";
import { isAutomaticReply } from "./replies";
import { CATCH_UP_BACKLOG, CATCH_UP_PAUSE_MS, nextFrame, OutputPump } from "./flow";
import { chooseRenderer } from "./renderer";
import { setPaneSession } from "./state";
import { onThemeChange, terminalPalette } from "../common/theme";

interface TerminalEvent {
  event: string;
  data?: string;
  code?: number | null;
}

interface TerminalInfo {
  id: number;
  title: string;
  running: boolean;
  exitCode: number | null;
  cols: number;
  rows: number;
  cwd: string;
}

export interface TerminalViewProps {
  paneId: string;
  params: ShellParams;
  setParams(params: ShellParams): void;
  setTitle(title: string): void;
  active: boolean;
  // Starts a new shell in this pane in place of a session that is gone or has ended.
  onStartNew?: () => void;
}

const HIDE_DETACH_MS = 400;
const START_NEW_HINT = "\x1b[2mPress Enter to start a new shell here.\x1b[0m\r\n";

export default function TerminalView({ paneId, params, setParams, setTitle, active, onStartNew }: TerminalViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const termRef = useRef<Terminal | null>(null);
  const fontSize = useSetting("terminal.fontSize", 13);
  const fontFamily = useSetting(
    "terminal.fontFamily",
    "'CaskaydiaMono NFM', 'CaskaydiaCove NFM', 'JetBrainsMono NFM', 'MesloLGS NF', 'Cascadia Mono PL', 'Cascadia Mono', Consolas, 'DejaVu Sans Mono', 'Ubuntu Mono', 'Liberation Mono', monospace",
  );
  const latest = useRef({ params, setParams, setTitle, onStartNew });
  latest.current = { params, setParams, setTitle, onStartNew };

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const term = new Terminal({
      fontSize: settingNow("terminal.fontSize", 13),
      fontFamily: settingNow("terminal.fontFamily", "monospace"),
      cursorBlink: true,
      allowProposedApi: true,
      scrollback: 10000,
      theme: terminalPalette(),
    });
    const stopTheme = onThemeChange(() => {
      term.options.theme = terminalPalette();
    });
    termRef.current = term;
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(el);
    const safeFit = () => {
      if (el.clientWidth > 0 && el.clientHeight > 0) {
        try {
          fit.fit();
        } catch {
          // not laid out yet
        }
      }
    };
    safeFit();
    let disposed = false;
    el.dataset.renderer = "dom";
    void chooseRenderer(term).then((used) => {
      if (!disposed) el.dataset.renderer = used;
    });

    let id: number | null = latest.current.params.sessionId;
    let running = false;
    let channel: Channel<TerminalEvent> | null = null;
    let replaying = 0;
    const held: string[] = [];
    // Every write to the screen goes through the pump, in order, at most a slice per frame.
    const pump = new OutputPump({ write: (data, written) => term.write(data, written) }, nextFrame);
    let writes: Promise<unknown> = Promise.resolve();

    const publish = (state: "starting" | "running" | "exited" | "disconnected", exitCode: number | null = null) => {
      el.dataset.state = state;
      setPaneSession(paneId, { sessionId: id, state, exitCode });
    };

    const send = (data: string) => {
      if (id === null) return;
      const target = id;
      writes = writes.then(() => api.terminal.terminal_write({ id: target, data }).catch(() => {}));
    };

    const openChannel = () => {
      channel?.close();
      const mine = new Channel<TerminalEvent>((message) => {
        if (mine !== channel) return;
        if (message.event === "data") {
          pump.push(message.data ?? "");
          if (pump.backlog > CATCH_UP_BACKLOG) catchUp();
        } else if (message.event === "replay") {
          replaying += 1;
          pump.push(message.data ?? "", () => {
            replaying -= 1;
          });
        } else {
          running = false;
          const code = message.code ?? null;
          pump.push(`\r\n\x1b[2m[Process exited${code === null ? "" : ` with code ${code}`}]\x1b[0m\r\n`);
          pump.push(START_NEW_HINT);
          publish("exited", code);
        }
      });
      channel = mine;
      return mine;
    };

    // The screen built again from the back end's replay: the old channel is let go first, and what the
    // emulator is still parsing is let finish, so nothing from before lands on the new screen.
    const rebuild = async () => {
      channel?.close();
      channel = null;
      pump.clear();
      await pump.idle();
      pump.clear();
      term.reset();
      await attach();
    };

    // Far behind a flood: stop taking its batches, wait a moment, then take the back end's replay
    // instead of the backlog. Attaching again hands the terminal to a new channel under the back end's
    // output lock, so the replay and the batches after it join without a gap.
    let catchingUp = false;
    const catchUp = () => {
      if (catchingUp || id === null) return;
      catchingUp = true;
      const target = id;
      channel?.close();
      channel = null;
      pump.clear();
      ready = ready
        .then(async () => {
          await api.terminal.terminal_detach({ id: target }).catch(() => {});
          await new Promise((resolve) => setTimeout(resolve, CATCH_UP_PAUSE_MS));
          if (!detached && !disposed) await rebuild();
        })
        .finally(() => {
          catchingUp = false;
        });
    };

    const flushHeld = () => {
      for (const data of held.splice(0)) send(data);
    };

    const attach = async (): Promise<void> => {
      if (id === null) return;
      const mine = openChannel();
      try {
        const reply = await api.terminal.terminal_attach<{ meta: TerminalInfo; replay: string }>({ id, onEvent: mine });
        if (reply.replay) {
          replaying += 1;
          pump.push(reply.replay, () => {
            replaying -= 1;
          });
        }
        running = reply.meta.running;
        latest.current.setTitle(reply.meta.title || "Terminal");
        if (running) {
          publish("running");
          flushHeld();
          if (term.cols !== reply.meta.cols || term.rows !== reply.meta.rows) {
            void api.terminal.terminal_resize({ id, cols: term.cols, rows: term.rows }).catch(() => {});
          }
        } else {
          held.length = 0;
          pump.push(START_NEW_HINT);
          publish("exited", reply.meta.exitCode);
        }
      } catch (error) {
        mine.close();
        if (channel === mine) channel = null;
        if (isAppError(error) && error.kind === "Terminal") {
          pump.push("\r\n\x1b[2m[This session is no longer available]\x1b[0m\r\n");
          pump.push(START_NEW_HINT);
          publish("disconnected");
        } else {
          pump.push(`\r\n\x1b[31m${errorMessage(error)}\x1b[0m\r\n`);
          publish("disconnected");
        }
      }
    };

    const spawn = async (): Promise<void> => {
      const p = latest.current.params;
      const cols = term.cols;
      const rows = term.rows;
      const shellSetting = settingNow("terminal.shell", "");
      const mine = openChannel();
      try {
        const info = await api.terminal.terminal_spawn<TerminalInfo>({
          shell: p.shell ?? (shellSetting || null),
          cwd: p.cwd,
          cols,
          rows,
          title: p.title,
          onEvent: mine,
        });
        id = info.id;
        running = info.running;
        el.dataset.sessionId = String(info.id);
        latest.current.setParams({ ...latest.current.params, sessionId: info.id, title: info.title });
        latest.current.setTitle(info.title || "Terminal");
        publish(running ? "running" : "exited", info.exitCode);
        flushHeld();
        if (p.task) send(`${p.task}\r`);
        if (term.cols !== cols || term.rows !== rows) {
          void api.terminal.terminal_resize({ id: info.id, cols: term.cols, rows: term.rows }).catch(() => {});
        }
      } catch (error) {
        pump.push(`\x1b[31mThe terminal could not start: ${errorMessage(error)}\x1b[0m\r\n`);
        publish("disconnected");
      }
    };

    const input = term.onData((data) => {
      // While a replayed screen is processed, the emulator's answers to the old queries are not sent.
      if (replaying > 0 && isAutomaticReply(data)) return;
      // Nothing runs here any more: Enter starts a new shell in its place.
      if (!running && (el.dataset.state === "exited" || el.dataset.state === "disconnected")) {
        if (data === "\r") latest.current.onStartNew?.();
        return;
      }
      if (id === null) held.push(data);
      else if (running) send(data);
    });
    const resize = term.onResize(({ cols, rows }) => {
      if (id !== null && running) void api.terminal.terminal_resize({ id, cols, rows }).catch(() => {});
    });

    publish("starting");
    let ready: Promise<void>;
    if (id !== null) {
      el.dataset.sessionId = String(id);
      ready = attach();
    } else {
      ready = spawn();
    }

    // Hidden panes let go of their channel; shown again, they attach and rebuild the screen.
    let detached = false;
    let hideTimer: ReturnType<typeof setTimeout> | null = null;
    const observer = new ResizeObserver(() => {
      const visible = el.clientWidth > 0 && el.clientHeight > 0;
      if (visible) {
        if (hideTimer) {
          clearTimeout(hideTimer);
          hideTimer = null;
        }
        safeFit();
        if (detached) {
          detached = false;
          // The replay rebuilds the whole screen, so output still waiting from before is not needed.
          ready = ready.then(() => rebuild());
        }
      } else if (!detached && !hideTimer) {
        hideTimer = setTimeout(() => {
          hideTimer = null;
          if (el.clientWidth > 0 && el.clientHeight > 0) return;
          detached = true;
          ready = ready.then(() => detach());
        }, HIDE_DETACH_MS);
      }
    });
    observer.observe(el);

    const detach = async () => {
      channel?.close();
      channel = null;
      if (id !== null) await api.terminal.terminal_detach({ id }).catch(() => {});
    };

    return () => {
      disposed = true;
      stopTheme();
      observer.disconnect();
      if (hideTimer) clearTimeout(hideTimer);
      input.dispose();
      resize.dispose();
      void ready.then(() => detach());
      setPaneSession(paneId, null);
      pump.stop();
      term.dispose();
      termRef.current = null;
    };
    // The terminal lives as long as the pane; parameters are read through `latest`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [paneId]);

  useEffect(() => {
    const term = termRef.current;
    if (!term) return;
    term.options.fontSize = fontSize;
    term.options.fontFamily = fontFamily;
  }, [fontSize, fontFamily]);

  useEffect(() => {
    if (active) termRef.current?.focus();
  }, [active]);

  return <div ref={host} className="zv-terminal" data-terminal-pane={paneId} />;
}
