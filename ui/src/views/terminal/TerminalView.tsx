// A back-end terminal in the terminal emulator: spawned or attached on the pane's channel, resized
// with the pane, detached while hidden and attached again (with the replayed screen) when shown.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal, type IDisposable } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import xtermCss from "@xterm/xterm/css/xterm.css?inline";
import { useEffect, useRef } from "react";
import { api } from "../../api";
import { Channel, errorMessage, isAppError } from "../../bridge";
import { useSetting } from "../../settings/effective";
import { settingNow } from "../common/settings";
import { agentLaunchArgs } from "../../agents/launch_requests";
import type { ShellParams } from "./open";
import { isAutomaticReply } from "./replies";
import { CATCH_UP_INPUT_HOLD_MS, CATCH_UP_PAUSE_MS, framePacer, OutputPump } from "./flow";
import { inputActive, inputWithin } from "../../perf/input_activity";
import { ScreenRenderer } from "./renderer";
import { setPaneSession } from "./state";
import { withSharedStyleTexts } from "./screen_styles";
import { onThemeChange, terminalPalette } from "../common/theme";
import { LIGHT_CSS, LightView } from "./light_view";
import { DEFAULT_FONT_FAMILY } from "./cell_size";
import { engage, forget, isEngaged, type EngagedPane } from "./engagement";
import { useSessions } from "../../workspace/sessions";
import { keyboardInOverlay } from "../../ui/keyboard_overlay";
import { keyboardHeld, takeHeldKeys } from "../../ui/keyboard_hold";
import { offerEmulator } from "./driver_rows";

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
const START_AGENT_HINT = "\x1b[2mPress Enter to start the agent again here.\x1b[0m\r\n";
// Smaller than this in either direction, a pane counts as hidden.
const MIN_SHOWN_PX = 8;

// The nearest box that clips the pane's screen: what of the screen can be seen lies within it. A session
// pane keeps its terminal a few rows tall however little room it is given, and scrolls instead; in a
// hidden bottom panel the terminal's own box stays those rows high while the pane around it has none.
function clippingBox(el: HTMLElement): HTMLElement | null {
  for (let node = el.parentElement; node && node !== document.body; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.overflowX !== "visible" || style.overflowY !== "visible") return node;
  }
  return null;
}

// Lines the page keeps above the screen. The back end keeps the recent output, and a pane shown again
// rebuilds from it, so the page needs only enough for scrolling back through recent work: ten thousand
// lines of a wide terminal cost an idle pane megabytes in the web process.
const SCROLLBACK_LINES = 1000;
// How much of the back end's history a screen rebuilds from: about what its scrollback holds. The
// rest would be parsed only to scroll out of sight, and a pane catching up with a flood would spend
// its frames on it.
const REPLAY_LIMIT_BYTES = 128 * 1024;

// Each screen lives in a shadow tree of its own pane. The emulator's DOM renderer keeps a style
// sheet per screen (hundreds of colour rules) and rewrites it on every resize; in the document, each
// rewrite made the engine rebuild the rules of every screen at once, so opening the twentieth pane
// (which resizes the other nineteen) cost time and megabytes that grew with the square of the count.
// In a shadow tree a screen's rules are matched and rebuilt for that screen alone. The emulator's
// own sheet is shared by all the trees, and the renderer's texts are the same in each
// (screen_styles.ts).
let sharedSheet: CSSStyleSheet | null = null;
function screenSheet(): CSSStyleSheet {
  if (!sharedSheet) {
    sharedSheet = new CSSStyleSheet();
    sharedSheet.replaceSync(
      // The screen's box is the host's flex item, not a percentage of it: the host contains its own
      // layout, and a layout that started there (the emulator swapped for the light screen) resolved
      // a percentage height to the content's, so a light screen (all of it absolutely placed) had no
      // height at all and showed nothing, and an emulator was fitted to its old rows.
      `${xtermCss}\n:host { display: flex; flex-direction: column; }\n.zv-screen { flex: 1 1 0; min-height: 0; }\n.xterm { height: 100%; }\n` +
        ".xterm .xterm-viewport { background-color: var(--term-bg, #181818); }\n" +
        LIGHT_CSS,
    );
  }
  return sharedSheet;
}

function screenHost(el: HTMLElement): HTMLElement {
  // Focusing the pane's element (a focus handed back after a dialog) focuses the screen inside.
  const root = el.shadowRoot ?? el.attachShadow({ mode: "open", delegatesFocus: true });
  root.adoptedStyleSheets = [screenSheet()];
  const inner = document.createElement("div");
  inner.className = "zv-screen";
  root.replaceChildren(inner);
  return inner;
}

// What a pane draws with while it is visible; a hidden pane holds none of it.
interface Screen {
  term: Terminal;
  fit: FitAddon;
  renderer: ScreenRenderer;
  listeners: IDisposable[];
}

// The emulator measures its cell once, when it opens and when its font changes; a screen opened while
// the page was not laid out keeps what it measured then. Its measuring service is not part of the
// public interface, so it is asked only when it is there.
function remeasureCell(term: Terminal): void {
  const core = (term as unknown as { _core?: { _charSizeService?: { measure?: () => void } } })._core;
  try {
    core?._charSizeService?.measure?.();
  } catch {
    // not laid out yet: the fit keeps the last measure
  }
}

// The keyboard held for a terminal still opening counts as nothing focused: the terminal takes it.
const nothingFocused = () => document.activeElement === null || document.activeElement === document.body || keyboardHeld();

// The keyboard is in a text field of the terminal's own pane (the agent's message box): the user (or
// "Send to Agent") put it there, and the pane becoming active must not take it away.
function heldInOwnPane(el: HTMLElement): boolean {
  const held = document.activeElement;
  const pane = el.closest(".zv-session");
  return !!held && !!pane && pane.contains(held) && !el.contains(held) && held.matches("textarea, input, [contenteditable]");
}

// Gives the keyboard to the terminal. When the pane is not laid out yet the focus does not take: it is
// tried again over the next frames (and when the pane next shows), but only while nothing else holds it
// (or, for a pane the user asked for, while what held the keyboard then still holds it). An overlay
// the user opened since (Ctrl+P pressed while the screen was still loading) keeps the keyboard.
function focusTerminal(
  term: Terminal,
  el: HTMLElement,
  pending: { current: boolean },
  frames = 30,
  holder: Element | null = null,
): void {
  const taken = () => document.activeElement === el || el.contains(document.activeElement);
  if (heldInOwnPane(el) || keyboardInOverlay()) {
    pending.current = false;
    return;
  }
  term.focus();
  pending.current = !taken();
  if (!pending.current || frames <= 0) return;
  requestAnimationFrame(() => {
    const free = nothingFocused() || (holder !== null && document.activeElement === holder);
    if (pending.current && free && el.isConnected) focusTerminal(term, el, pending, frames - 1, holder);
  });
}

export default function TerminalView({ paneId, params, setParams, setTitle, active, onStartNew }: TerminalViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const screenRef = useRef<Screen | null>(null);
  const lightRef = useRef<LightView | null>(null);
  // The effect's own controls, for the pane becoming the active one.
  const controls = useRef<{ wake(focus: boolean): void; engage(): void } | null>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  // Focus asked for before the pane is laid out does not take; it is asked again once the pane shows.
  const focusPending = useRef(false);
  const fontSize = useSetting("terminal.fontSize", 13);
  const fontFamily = useSetting("terminal.fontFamily", DEFAULT_FONT_FAMILY);
  const isAgent = params.kind === "agent";
  const startHint = isAgent ? START_AGENT_HINT : START_NEW_HINT;
  // An agent pane keeps its own title ("name · role"); a shell takes the terminal's.
  const paneTitle = (terminalTitle: string) => (isAgent && params.title ? params.title : terminalTitle || "Terminal");
  const latest = useRef({ params, setParams, setTitle, onStartNew });
  latest.current = { params, setParams, setTitle, onStartNew };

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const inner = screenHost(el);
    let disposed = false;
    let screen: Screen | null = null;
    // The back end's screen in plain rows, in place of the emulator while nobody works in the pane.
    let light: LightView | null = null;
    const stopTheme = onThemeChange(() => {
      if (screen) screen.term.options.theme = terminalPalette();
      light?.setPalette(terminalPalette());
    });
    // A collapsed panel leaves its pane a few pixels high: not a place anything can be read. The pane is
    // measured where it is clipped too: its own box keeps its least height when the panel has none.
    const clip = clippingBox(el);
    const roomy = (box: HTMLElement) => box.clientWidth >= MIN_SHOWN_PX && box.clientHeight >= MIN_SHOWN_PX;
    const visible = () => roomy(el) && (clip === null || roomy(clip));
    // The keyboard is in this pane (the shadow tree's host stands for what is inside it), or input
    // went to it a moment ago.
    const holdsKeyboard = () => el === document.activeElement || el.contains(document.activeElement) || inputWithin(el);
    // Whether the pane keeps an emulator of its own: the user works in it or did lately.
    const wantsEmulator = () => holdsKeyboard() || activeRef.current || isEngaged(pane);

    let id: number | null = latest.current.params.sessionId;
    let running = false;
    let channel: Channel<TerminalEvent> | null = null;
    let replaying = 0;
    const held: string[] = [];
    // Every write to the screen goes through the pump, in order, within the page's budget per frame.
    // Output meant for a screen that has since been let go is dropped: the next screen replays it.
    const pump = new OutputPump(
      { write: (data, written) => (screen ? screen.term.write(data, written) : written()) },
      framePacer,
      () => inputWithin(el),
    );
    let writes: Promise<unknown> = Promise.resolve();

    // This view, as the publisher of its pane's session record.
    const self = {};
    const publish = (state: "starting" | "running" | "exited" | "disconnected", exitCode: number | null = null) => {
      if (disposed) return;
      el.dataset.state = state;
      setPaneSession(paneId, { sessionId: id, state, exitCode }, self);
    };

    const send = (data: string) => {
      if (id === null) return;
      const target = id;
      writes = writes.then(() => api.terminal.terminal_write({ id: target, data }).catch(() => {}));
    };

    const fitScreen = () => {
      if (!screen || !visible()) return;
      try {
        screen.fit.fit();
      } catch {
        // not laid out yet
      }
    };

    const openScreen = () => {
      const term = new Terminal({
        fontSize: settingNow("terminal.fontSize", 13),
        fontFamily: settingNow("terminal.fontFamily", DEFAULT_FONT_FAMILY),
        cursorBlink: true,
        allowProposedApi: true,
        scrollback: SCROLLBACK_LINES,
        theme: terminalPalette(),
      });
      const fit = new FitAddon();
      term.loadAddon(fit);
      withSharedStyleTexts(() => term.open(inner));
      const renderer = new ScreenRenderer(term, (kind) => {
        el.dataset.renderer = kind;
      });
      const listeners = [
        term.onData((data) => {
          // While a replayed screen is processed, the emulator's answers to the old queries are not sent.
          if (replaying > 0 && isAutomaticReply(data)) return;
          // Nothing runs here any more: Enter starts a new shell in its place.
          if (!running && (el.dataset.state === "exited" || el.dataset.state === "disconnected")) {
            if (data === "\r") latest.current.onStartNew?.();
            return;
          }
          if (id === null) held.push(data);
          else if (running) send(data);
        }),
        term.onResize(({ cols, rows }) => {
          if (id !== null && running) void api.terminal.terminal_resize({ id, cols, rows }).catch(() => {});
        }),
      ];
      // The screen the user types into draws with WebGL first. Keys typed while the terminal opened
      // were held for it: they go to its program now, before anything typed later.
      const focused = () => {
        renderer.want(true);
        const early = takeHeldKeys(paneId);
        if (!early) return;
        if (id === null) held.push(early);
        else if (running) send(early);
      };
      term.textarea?.addEventListener("focus", focused);
      listeners.push({ dispose: () => term.textarea?.removeEventListener("focus", focused) });
      // A screen opened before its cells were measured (a pane woken or shown again) cannot fit yet and
      // kept the emulator's default rows, its last ones below the pane's edge; it fits once it has drawn.
      const firstDraw = term.onRender(() => {
        firstDraw.dispose();
        fitScreen();
      });
      listeners.push(firstDraw);
      screen = { term, fit, renderer, listeners };
      screenRef.current = screen;
      offerEmulator(el, term);
      fitScreen();
      renderer.want(activeRef.current);
      // The active pane takes the keyboard from whatever holds it now (the pane it was opened from).
      if (activeRef.current) focusTerminal(term, el, focusPending, 30, document.activeElement);
    };

    // Lets go of everything the screen holds: its renderer (and WebGL context), rows and scrollback.
    const closeScreen = () => {
      const gone = screen;
      if (!gone) return;
      screen = null;
      screenRef.current = null;
      offerEmulator(el, null);
      pump.reset();
      for (const listener of gone.listeners) listener.dispose();
      gone.renderer.dispose();
      gone.term.dispose();
      el.dataset.renderer = "none";
    };

    const markReplayed = () => {
      replaying -= 1;
      // Output that piled up while the replay was written may be better replaced by a newer replay.
      if (replaying === 0 && pump.farBehind) catchUp();
    };

    const openChannel = () => {
      channel?.close();
      const mine = new Channel<TerminalEvent>((message) => {
        if (mine !== channel) return;
        if (message.event === "data") {
          pump.push(message.data ?? "");
          if (replaying === 0 && pump.farBehind) catchUp();
        } else if (message.event === "replay") {
          replaying += 1;
          pump.push(message.data ?? "", markReplayed, true);
        } else {
          running = false;
          const code = message.code ?? null;
          pump.push(`\r\n\x1b[2m[Process exited${code === null ? "" : ` with code ${code}`}]\x1b[0m\r\n`);
          pump.push(startHint);
          publish("exited", code);
        }
      });
      // The program let go of output this page was too slow to take: the screen is rebuilt from its replay.
      mine.ondropped = () => {
        if (mine !== channel) return;
        if (id === null) lostOutput = true;
        else catchUp();
      };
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
      if (disposed || detached || light) return;
      if (screen) screen.term.reset();
      else openScreen();
      await attach();
    };

    // Far behind a flood: stop taking its batches, wait a moment, then take the back end's replay
    // instead of the backlog. Attaching again hands the terminal to a new channel under the back end's
    // output lock, so the replay and the batches after it join without a gap.
    let catchingUp = false;
    // Output was let go before the spawned terminal's id was known; catch up once it is.
    let lostOutput = false;
    const catchUp = () => {
      if (catchingUp || id === null || light) return;
      // Nobody types here: the flood is shown from the back end's screen a few times a second,
      // and the page parses none of it.
      if (!holdsKeyboard()) {
        goLight();
        return;
      }
      catchingUp = true;
      const target = id;
      channel?.close();
      channel = null;
      pump.clear();
      pump.flooding();
      ready = ready
        .then(async () => {
          await api.terminal.terminal_detach({ id: target }).catch(() => {});
          await new Promise((resolve) => setTimeout(resolve, CATCH_UP_PAUSE_MS));
          // While the user types elsewhere, the flood's stream would take the page's frames from
          // the keystrokes: the pane stays away a little longer and then takes the replay.
          const held = performance.now();
          while (inputActive() && !inputWithin(el) && performance.now() - held < CATCH_UP_INPUT_HOLD_MS) {
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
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
        const reply = await api.terminal.terminal_attach<{ meta: TerminalInfo; replay: string }>({
          id,
          onEvent: mine,
          replayLimit: REPLAY_LIMIT_BYTES,
        });
        if (reply.replay) {
          replaying += 1;
          pump.push(reply.replay, markReplayed, true);
        }
        running = reply.meta.running;
        latest.current.setTitle(paneTitle(reply.meta.title));
        if (running) {
          publish("running");
          flushHeld();
          if (screen && (screen.term.cols !== reply.meta.cols || screen.term.rows !== reply.meta.rows)) {
            const { cols, rows } = screen.term;
            void api.terminal.terminal_resize({ id, cols, rows }).catch(() => {});
          }
        } else {
          held.length = 0;
          pump.push(startHint);
          publish("exited", reply.meta.exitCode);
        }
      } catch (error) {
        mine.close();
        if (channel === mine) channel = null;
        if (isAppError(error) && error.kind === "Terminal") {
          pump.push("\r\n\x1b[2m[This session is no longer available]\x1b[0m\r\n");
          pump.push(startHint);
          publish("disconnected");
        } else {
          pump.push(`\r\n\x1b[31m${errorMessage(error)}\x1b[0m\r\n`);
          publish("disconnected");
        }
      }
    };

    const spawn = async (): Promise<void> => {
      const p = latest.current.params;
      const cols = screen?.term.cols ?? 120;
      const rows = screen?.term.rows ?? 30;
      const shellSetting = settingNow("terminal.shell", "");
      const mine = openChannel();
      try {
        // An agent starts through agent_launch, which hands it its task itself.
        const info = isAgent
          ? await api.agents.agent_launch<TerminalInfo>({ ...agentLaunchArgs({ ...p }, cols, rows), onEvent: mine })
          : await api.terminal.terminal_spawn<TerminalInfo>({
              shell: p.shell ?? (shellSetting || null),
              cwd: p.cwd,
              cols,
              rows,
              title: p.title,
              onEvent: mine,
            });
        if (disposed) {
          // The pane let go of this view while its terminal was starting: nothing would ever show
          // or end that terminal, and a view mounted in its place has started its own.
          void api.terminal
            .terminal_kill({ id: info.id })
            .then(() => api.terminal.terminal_remove({ id: info.id }))
            .catch(() => {});
          return;
        }
        id = info.id;
        running = info.running;
        el.dataset.sessionId = String(info.id);
        latest.current.setParams({ ...latest.current.params, sessionId: info.id, title: paneTitle(info.title) });
        latest.current.setTitle(paneTitle(info.title));
        publish(running ? "running" : "exited", info.exitCode);
        flushHeld();
        if (lostOutput) {
          lostOutput = false;
          catchUp();
        }
        if (p.task && !isAgent) send(`${p.task}\r`);
        if (screen && (screen.term.cols !== cols || screen.term.rows !== rows)) {
          void api.terminal.terminal_resize({ id: info.id, cols: screen.term.cols, rows: screen.term.rows }).catch(() => {});
        }
      } catch (error) {
        const what = isAgent ? "The agent could not start" : "The terminal could not start";
        pump.push(`\x1b[31m${what}: ${errorMessage(error)}\x1b[0m\r\n`);
        if (isAgent) pump.push(startHint);
        publish("disconnected");
      }
    };

    const openLight = () => {
      closeScreen();
      light = new LightView(inner, {
        terminalId: () => id,
        fontFamily: settingNow("terminal.fontFamily", DEFAULT_FONT_FAMILY),
        fontSize: settingNow("terminal.fontSize", 13),
        palette: terminalPalette(),
        resize: (cols, rows) => {
          if (id !== null && running) void api.terminal.terminal_resize({ id, cols, rows }).catch(() => {});
        },
        // Removed meanwhile: the emulator's attach says so in the pane.
        gone: () => wake(false),
      });
      // Takes the pane's size in cells as it is now; a change from here on resizes the terminal.
      light.fit();
      lightRef.current = light;
      el.dataset.renderer = "light";
    };
    const closeLight = () => {
      if (!light) return;
      light.dispose();
      light = null;
      lightRef.current = null;
      el.dataset.renderer = "none";
    };
    // The emulator makes way for the light screen: its channel and the terminal's attachment go, so
    // none of the output comes to the page any more.
    const goLight = () => {
      // An ended program's pane keeps the emulator that shows how it ended.
      if (light || disposed || detached || id === null || !running) return;
      channel?.close();
      channel = null;
      pump.clear();
      openLight();
      ready = ready.then(() => detach());
    };
    // The emulator comes back, rebuilt from the back end's replay.
    const wake = (focus: boolean) => {
      if (!light || disposed) return;
      // Whatever holds the keyboard as the user asks for this pane gives it up once the emulator is back.
      const holder = document.activeElement;
      closeLight();
      if (detached) return;
      ready = ready
        .then(() => rebuild())
        .then(() => {
          if (focus && screen) focusTerminal(screen.term, el, focusPending, 30, holder);
        });
    };
    const pane: EngagedPane = {
      fellBehind: () => {
        if (!wantsEmulator()) goLight();
      },
    };
    controls.current = { wake, engage: () => engage(pane) };
    // Working in the pane keeps (or brings back) its emulator.
    const onWork = (event: Event) => {
      engage(pane);
      if (light) wake(event.type !== "wheel");
    };
    const workEvents = ["focusin", "pointerdown", "wheel"] as const;
    for (const type of workEvents) el.addEventListener(type, onWork, { capture: true, passive: true });
    // The keyboard left a pane that is no longer among the ones worked in lately.
    const onLeave = () =>
      setTimeout(() => {
        if (!disposed && !wantsEmulator()) goLight();
      }, 0);
    el.addEventListener("focusout", onLeave);
    // A program that ends while its pane shows the light screen: the emulator shows how it ended.
    const stopSessions = useSessions.subscribe((state) => {
      if (!light || id === null) return;
      const info = state.list.find((s) => s.transport !== "chat" && Number(s.id) === id);
      if (info && !info.running) wake(false);
    });

    publish("starting");
    openScreen();
    if (activeRef.current) engage(pane);
    let ready: Promise<void>;
    if (id !== null) {
      el.dataset.sessionId = String(id);
      ready = attach();
    } else {
      ready = spawn();
    }
    // A pane opened behind others (a restored layout, agents launched together) shows the back end's
    // screen once its terminal is there.
    ready = ready.then(() => {
      if (!disposed && visible() && !wantsEmulator()) goLight();
    });

    // Hidden panes let go of their channel and their whole screen; shown again, they open a new screen
    // and attach, and the back end's replay rebuilds what was on it.
    let detached = false;
    let hideTimer: ReturnType<typeof setTimeout> | null = null;
    const observer = new ResizeObserver(() => {
      if (visible()) {
        if (hideTimer) {
          clearTimeout(hideTimer);
          hideTimer = null;
        }
        fitScreen();
        light?.fit();
        if (focusPending.current && activeRef.current && screen && nothingFocused()) focusTerminal(screen.term, el, focusPending);
        if (detached) {
          detached = false;
          ready = ready.then(async () => {
            if (wantsEmulator() || id === null) await rebuild();
            else if (!disposed && !detached && !light) openLight();
          });
        }
      } else if (!detached && !hideTimer) {
        hideTimer = setTimeout(() => {
          hideTimer = null;
          if (visible()) return;
          detached = true;
          channel?.close();
          channel = null;
          closeScreen();
          closeLight();
          ready = ready.then(() => detach());
        }, HIDE_DETACH_MS);
      }
    });
    observer.observe(el);
    // The pane around the screen may lose its room while the screen's own box keeps its size.
    if (clip) observer.observe(clip);
    // While the window was in the background the page was not laid out or drawn: sizes measured then
    // are stale, so the screen is fitted again once it shows. Not in the visibility event itself: the
    // window is shown before it has its size back, and a box measured then (taller than the pane, in
    // a window not yet tiled) fitted too many rows; once the real layout returned the box to the size
    // the resize observer saw last, it reported nothing and the rows stayed below the pane's edge. The
    // fit waits for the first frames drawn after the window shows, and measures the cell again (the
    // emulator keeps the size it measured when it opened, perhaps while nothing was laid out).
    let shownFrame = 0;
    const fitShown = () => {
      shownFrame = 0;
      if (disposed || !visible()) return;
      if (screen) {
        remeasureCell(screen.term);
        fitScreen();
        screen.term.refresh(0, screen.term.rows - 1);
      }
      light?.fit(true);
    };
    const onShown = () => {
      if (document.visibilityState !== "visible" || disposed) return;
      cancelAnimationFrame(shownFrame);
      shownFrame = requestAnimationFrame(() => {
        shownFrame = requestAnimationFrame(fitShown);
      });
    };
    document.addEventListener("visibilitychange", onShown);

    const detach = async () => {
      channel?.close();
      channel = null;
      if (id !== null) await api.terminal.terminal_detach({ id }).catch(() => {});
    };

    return () => {
      disposed = true;
      stopTheme();
      stopSessions();
      forget(pane);
      controls.current = null;
      for (const type of workEvents) el.removeEventListener(type, onWork, { capture: true });
      el.removeEventListener("focusout", onLeave);
      closeLight();
      observer.disconnect();
      document.removeEventListener("visibilitychange", onShown);
      cancelAnimationFrame(shownFrame);
      if (hideTimer) clearTimeout(hideTimer);
      void ready.then(() => detach());
      setPaneSession(paneId, null, self);
      closeScreen();
      pump.stop();
    };
    // The terminal lives as long as the pane; parameters are read through `latest`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [paneId]);

  useEffect(() => {
    lightRef.current?.setFont(fontFamily, fontSize);
    const term = screenRef.current?.term;
    if (!term) return;
    term.options.fontSize = fontSize;
    term.options.fontFamily = fontFamily;
  }, [fontSize, fontFamily]);

  useEffect(() => {
    if (!active) return;
    controls.current?.engage();
    if (lightRef.current) {
      controls.current?.wake(true);
      return;
    }
    const screen = screenRef.current;
    if (!screen) return;
    // The screen the user works in draws with WebGL first.
    screen.renderer.want(true);
    // A pane made active (a new terminal, a tab chosen) takes the keyboard even while another pane
    // holds it; the focus may only take once the pane is laid out, frames later.
    if (host.current) focusTerminal(screen.term, host.current, focusPending, 30, document.activeElement);
  }, [active]);

  return <div ref={host} className="zv-terminal" data-terminal-pane={paneId} />;
}
