// The Run menu's commands: starting, stepping and stopping the debugger and its breakpoints. F5 and F6
// mean two things each: F5 starts, or continues while paused; F6 moves between panes, or pauses while
// the debuggee runs. The debugging meaning is asked first (a higher priority) and steps aside when its
// state does not hold.

import { debugController, debugState, type DebugController } from "../commands/debugger";
import { registerCommands, type Command } from "../commands/registry";
import { notify } from "../ui/notify";
import { useUi } from "../ui/store";
import { openToolPane } from "./panes";

const CATEGORY = "Debug";

export function showRunAndDebug(): void {
  useUi.setState({ sidebarVisible: true, sidebarView: "debug", settingsOpen: false });
}

// Starting with no debugger installed shows where one comes from instead of doing nothing.
function start(noDebug: boolean): unknown {
  const controller = debugController();
  if (controller) return controller.start(noDebug);
  showRunAndDebug();
  notify("info", "No debugger is installed: add one from Extensions (a debugger extension for your language).");
  return undefined;
}

const hasDebugger = () => debugController() !== null;
const inSession = () => debugState() !== "inactive";
const paused = () => debugState() === "paused";
const running = () => debugState() === "running";

function call(name: keyof DebugController): () => unknown {
  return () => {
    const controller = debugController();
    return controller ? (controller[name] as () => unknown).call(controller) : undefined;
  };
}

export function runCommands(): Command[] {
  return [
    { id: "workbench.action.debug.start", title: "Start Debugging", category: CATEGORY, keybinding: "f5", when: () => !inSession(), run: () => start(false) },
    { id: "workbench.action.debug.continue", title: "Continue", category: CATEGORY, keybinding: "f5", priority: 10, when: paused, run: call("continue") },
    { id: "workbench.action.debug.run", title: "Run Without Debugging", category: CATEGORY, keybinding: "ctrl+f5", when: () => !inSession(), run: () => start(true) },
    { id: "workbench.action.debug.stop", title: "Stop Debugging", category: CATEGORY, keybinding: "shift+f5", when: inSession, run: call("stop") },
    { id: "workbench.action.debug.restart", title: "Restart Debugging", category: CATEGORY, keybinding: "ctrl+shift+f5", when: inSession, run: call("restart") },
    { id: "workbench.action.debug.pause", title: "Pause", category: CATEGORY, keybinding: "f6", priority: 10, when: running, run: call("pause") },
    { id: "workbench.action.debug.stepOver", title: "Step Over", category: CATEGORY, keybinding: "f10", when: paused, run: call("stepOver") },
    { id: "workbench.action.debug.stepInto", title: "Step Into", category: CATEGORY, keybinding: "f11", when: paused, run: call("stepInto") },
    { id: "workbench.action.debug.stepOut", title: "Step Out", category: CATEGORY, keybinding: "shift+f11", when: paused, run: call("stepOut") },
    { id: "editor.debug.action.toggleBreakpoint", title: "Toggle Breakpoint", category: CATEGORY, keybinding: "f9", when: hasDebugger, run: call("toggleBreakpoint") },
    { id: "workbench.debug.viewlet.action.removeAllBreakpoints", title: "Remove All Breakpoints", category: CATEGORY, when: hasDebugger, run: call("removeAllBreakpoints") },
    { id: "workbench.debug.viewlet.action.addFunctionBreakpointAction", title: "Add Function Breakpoint", category: CATEGORY, when: hasDebugger, run: call("addFunctionBreakpoint") },
    { id: "workbench.debug.viewlet.action.toggleBreakpointsActivatedAction", title: "Toggle Activate Breakpoints", category: CATEGORY, when: hasDebugger, run: call("toggleBreakpointsActivated") },
    { id: "workbench.action.debug.configure", title: "Open Configurations", category: CATEGORY, when: hasDebugger, run: call("configure") },
    { id: "debug.addConfiguration", title: "Add Configuration…", category: CATEGORY, when: hasDebugger, run: call("addConfiguration") },
    { id: "workbench.action.debug.selectandstart", title: "Select and Start Debugging", category: CATEGORY, when: hasDebugger, run: call("selectAndStart") },
    { id: "workbench.view.debug", title: "Show Run and Debug", category: "View", keybinding: "ctrl+shift+d", run: showRunAndDebug },
    { id: "workbench.debug.action.toggleRepl", title: "Debug Console", category: "View", keybinding: "ctrl+shift+y", run: () => openToolPane("debugConsole", "Debug Console") },
  ];
}

export function registerRunCommands(): () => void {
  return registerCommands(runCommands());
}
