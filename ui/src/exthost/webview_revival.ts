// Webview panels that outlive a restart of the window or of the extension host: the state the page
// last set is kept in its pane's saved parameters, and a restored pane asks the host to give the
// panel back to the extension that serializes its view type (`registerWebviewPanelSerializer`,
// activated by `onWebviewPanel:<viewType>`).
import { panelsOfType } from "../layout/dock";
import { scheduleSessionSave } from "../workspace/actions";
import { extHost } from "./runtime";
import { removeWebview, setWebview } from "./store";

// A larger state is kept for the running page only, not in the saved layout.
export const SAVED_STATE_LIMIT = 65_536;

export interface RevivableParams {
  handle: string;
  viewType: string;
  extensionId: string;
  title?: string;
  state?: unknown;
}

export const isRevivable = (params: Record<string, unknown>): params is Record<string, unknown> & RevivableParams =>
  typeof params.handle === "string" && typeof params.viewType === "string" && params.viewType !== "" &&
  typeof params.extensionId === "string" && params.extensionId !== "" && typeof params.resource !== "string";

export function savedState(state: unknown): unknown {
  let text: string | undefined;
  try {
    text = JSON.stringify(state);
  } catch {
    return undefined;
  }
  return text !== undefined && text.length <= SAVED_STATE_LIMIT ? JSON.parse(text) : undefined;
}

export function rememberWebviewState(handle: string, state: unknown): void {
  setWebview(handle, { state });
  const pane = panelsOfType("webview").find((p) => (p.params as { handle?: unknown } | undefined)?.handle === handle);
  if (!pane) return;
  pane.api.updateParameters({ ...(pane.params ?? {}), state: savedState(state) });
  scheduleSessionSave();
}

// Asks the host for the panel of a restored pane; answers its title. Fails when no extension
// restores panels of that type.
export async function revivePanel(params: RevivableParams): Promise<string> {
  const title = params.title || params.viewType;
  setWebview(params.handle, { extensionId: params.extensionId, viewType: params.viewType, title, url: null, roots: [], scripts: false, state: params.state });
  try {
    const answer = await extHost.call<{ title?: unknown } | null>("webview.revivePanel", [params.viewType, params.handle, title, params.state ?? null]);
    return typeof answer?.title === "string" && answer.title ? answer.title : title;
  } catch (error) {
    removeWebview(params.handle);
    throw error;
  }
}
