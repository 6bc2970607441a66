// Only while a test driver controls the window (`navigator.webdriver`): the ids of the commands run,
// and a stand-in debugger that records what it is asked. End-to-end checks read them to see that a
// chord reached its command where the effect is not on the page itself. Users never get these.

import { setDebugController, setDebugState, type DebugController, type DebugState } from "./debugger";
import { onCommandRun } from "./registry";

interface AutomationHooks {
  ran: string[];
  debuggerCalls: string[];
  installRecordingDebugger(): void;
  setDebugState(state: DebugState): void;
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
  };
  window.__zoltAutomation = hooks;
  onCommandRun((id) => void hooks.ran.push(id));
}
