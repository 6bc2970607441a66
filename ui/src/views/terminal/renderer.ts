// The terminal renderer: the one the program was started with when it names one, else the DOM
// renderer when GPU acceleration is off or the page has no GPU (WebGL would be software GL copied
// back into the page every frame: a flooding terminal then held keys in the editor up to ~120 ms,
// against ~80 with the DOM), else WebGL (falling back to the DOM when WebGL fails, or when the few
// WebGL slots of the page are taken).
import type { Terminal } from "@xterm/xterm";
import type { WebglAddon } from "@xterm/addon-webgl";
import { startupInfo } from "../../App";
import { settingNow } from "../common/settings";
import { gpuSlots, type GpuSlots, type SlotHolder } from "./gpu_slots";
import { withSharedStyleTexts } from "./screen_styles";

export function wantedRenderer(): "dom" | "webgl" {
  const startupRenderer = startupInfo.terminalRenderer;
  if (startupRenderer === "dom" || startupRenderer === "webgl") return startupRenderer;
  if (startupInfo.gpuCompositing === false) return "dom";
  return settingNow<string>("terminal.gpuAcceleration", "auto") === "off" ? "dom" : "webgl";
}

type Kind = "dom" | "webgl";

// One screen's renderer over its life: WebGL while it holds a slot, the DOM renderer otherwise.
export class ScreenRenderer implements SlotHolder {
  private addon: WebglAddon | null = null;
  private context: WebGL2RenderingContext | null = null;
  private loading = false;
  private disposed = false;
  private failed = false;

  constructor(
    private readonly term: Terminal,
    private readonly report: (kind: Kind) => void,
    private readonly slots: GpuSlots = gpuSlots,
  ) {
    report("dom");
  }

  // Asks for WebGL; `urgent` (the screen the user works in) takes a slot from a less recent screen.
  want(urgent: boolean): void {
    if (this.disposed || this.failed || wantedRenderer() === "dom") return;
    if (this.slots.take(this, urgent) && !this.addon && !this.loading) void this.load();
  }

  granted(): void {
    if (!this.disposed && !this.addon && !this.loading) void this.load();
  }

  revoked(): void {
    this.drop();
  }

  dispose(): void {
    this.disposed = true;
    this.slots.give(this);
    this.drop();
  }

  private async load(): Promise<void> {
    this.loading = true;
    try {
      const { WebglAddon } = await import("@xterm/addon-webgl");
      // The slot may have gone while the module loaded.
      if (this.disposed || !this.slots.has(this)) return;
      const screen = this.term.element?.querySelector(".xterm-screen");
      const before = new Set(screen?.querySelectorAll("canvas") ?? []);
      const addon = new WebglAddon();
      addon.onContextLoss(() => {
        this.drop();
        this.slots.give(this);
      });
      this.term.loadAddon(addon);
      this.addon = addon;
      // Asking a canvas again for the kind of context it has answers that same context; the addon's
      // other new canvases hold 2D contexts and answer none.
      const added = [...(screen?.querySelectorAll("canvas") ?? [])].filter((c) => !before.has(c));
      this.context = added.map((c) => c.getContext("webgl2")).find((gl) => gl) ?? null;
      this.report("webgl");
    } catch {
      this.failed = true;
      this.slots.give(this);
      this.report("dom");
    } finally {
      this.loading = false;
    }
  }

  // Back to the DOM renderer. The context is let go at once rather than when the collector gets to
  // it, so it neither holds its memory nor counts against the engine's limit meanwhile.
  private drop(): void {
    const addon = this.addon;
    const context = this.context;
    this.addon = null;
    this.context = null;
    if (!addon) return;
    try {
      // The DOM renderer is made again here.
      withSharedStyleTexts(() => addon.dispose());
    } catch {
      // a context already lost
    }
    context?.getExtension("WEBGL_lose_context")?.loseContext();
    if (!this.disposed) this.report("dom");
  }
}
