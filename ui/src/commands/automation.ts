// Only while a test driver controls the window (`navigator.webdriver`): the ids of the commands run,
// a stand-in debugger that records what it is asked, and a way to open a pane of any type. End-to-end
// checks use them where the effect is not on the page itself. Users never get these.

import { setDebugController, setDebugState, type DebugController, type DebugState } from "./debugger";
import { onCommandRun, runCommand } from "./registry";
import { openPaneNow, removePanel } from "../layout/dock";
import { loadRestOfWorkbench } from "../layout/rest_of_workbench";
import { emulatorRows } from "../views/terminal/driver_rows";

interface AutomationHooks {
  ran: string[];
  debuggerCalls: string[];
  installRecordingDebugger(): void;
  setDebugState(state: DebugState): void;
  // Opens a pane of any type with the parameters given, as the shell's own openers do, once the canvas
  // has its docking library (it loads right after the start); answers the pane's id.
  openPane(type: string, params: Record<string, unknown>, title: string): Promise<string>;
  // Runs a command as the palette does; answers false when it cannot run now.
  runCommand(id: string): boolean;
  // Closes a pane without the questions a user is asked (a running process keeps running).
  closePane(id: string): void;
  // The rows a terminal pane's emulator shows, null without one (see driver_rows).
  screenRows(sessionId: number): string[] | null;
}

declare global {
  interface Window {
    __zoltAutomation?: AutomationHooks;
  }
}

const DEBUG_CALLS: (keyof DebugController)[] = [
  "start", "stop", "restart", "continue", "pause", "stepOver", "stepInto", "stepOut", "toggleBreakpoint",
  "removeAllBreakpoints", "addFunctionBreakpoint", "toggleBreakpointsActivated", "configure", "addConfiguration", "selectAndStart",
];

export function installAutomationHooks(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true || window.__zoltAutomation) return;
  const hooks: AutomationHooks = {
    ran: [],
    debuggerCalls: [],
    installRecordingDebugger() {
      const controller = Object.fromEntries(
        DEBUG_CALLS.map((name) => [name, (...args: unknown[]) => void hooks.debuggerCalls.push(args.length ? `${name}(${args.join(",")})` : name)]),
      ) as unknown as DebugController;
      setDebugController(controller);
    },
    setDebugState: (state) => setDebugState(state),
    openPane: async (type, params, title) => {
      await loadRestOfWorkbench();
      return openPaneNow({ type, params, title });
    },
    runCommand: (id) => runCommand(id),
    closePane: (id) => removePanel(id),
    screenRows: (sessionId) => {
      const pane = document.querySelector(`.zv-terminal[data-session-id="${sessionId}"]`);
      return pane ? emulatorRows(pane) : null;
    },
  };
  window.__zoltAutomation = hooks;
  onCommandRun((id) => void hooks.ran.push(id));
}
