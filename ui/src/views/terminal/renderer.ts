// The terminal renderer: the one the program was started with when it names one, else the DOM
// renderer when GPU acceleration is off, else WebGL (falling back to the DOM when WebGL fails).
import type { Terminal } from "@xterm/xterm";
import { startupInfo } from "../../App";
import { settingNow } from "../common/settings";

export function wantedRenderer(): "dom" | "webgl" {
  const startupRenderer = startupInfo.terminalRenderer;
  if (startupRenderer === "dom" || startupRenderer === "webgl") return startupRenderer;
  return settingNow<string>("terminal.gpuAcceleration", "auto") === "off" ? "dom" : "webgl";
}

export async function chooseRenderer(term: Terminal): Promise<"dom" | "webgl"> {
  if (wantedRenderer() === "dom") return "dom";
  try {
    const { WebglAddon } = await import("@xterm/addon-webgl");
    const addon = new WebglAddon();
    addon.onContextLoss(() => addon.dispose());
    term.loadAddon(addon);
    return "webgl";
  } catch {
    return "dom";
  }
}
