// The debugger as the window's commands see it. Debug adapters come with editor extensions; whoever
// runs them installs a controller here, and the Run and Debug commands, chords and menu drive it. With
// none installed, starting shows the Run and Debug view, which says how to get a debugger.

import { create } from "zustand";

export type DebugState = "inactive" | "running" | "paused";

export interface DebugController {
  start(noDebug: boolean): unknown;
  stop(): unknown;
  restart(): unknown;
  continue(): unknown;
  pause(): unknown;
  stepOver(): unknown;
  stepInto(): unknown;
  stepOut(): unknown;
  toggleBreakpoint(): unknown;
  removeAllBreakpoints(): unknown;
  addFunctionBreakpoint(): unknown;
  toggleBreakpointsActivated(): unknown;
  configure(): unknown;
  addConfiguration(): unknown;
  selectAndStart(): unknown;
}

interface DebuggerState {
  controller: DebugController | null;
  state: DebugState;
}

export const useDebugger = create<DebuggerState>(() => ({ controller: null, state: "inactive" }));

// Installs the controller (null removes it); answers a remover.
export function setDebugController(controller: DebugController | null): () => void {
  useDebugger.setState({ controller, state: "inactive" });
  return () => {
    if (useDebugger.getState().controller === controller) useDebugger.setState({ controller: null, state: "inactive" });
  };
}

// The controller reports each change of its session's state.
export function setDebugState(state: DebugState): void {
  useDebugger.setState({ state });
}

export function debugController(): DebugController | null {
  return useDebugger.getState().controller;
}

export function debugState(): DebugState {
  return useDebugger.getState().controller ? useDebugger.getState().state : "inactive";
}
