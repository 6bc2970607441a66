// Opening files in the custom editors that editor extensions contribute: the claim that `openFile`
// asks first, and the resolving of a "webview" pane opened for a file by the extension's provider.

import { extHost } from "../../exthost/runtime";
import { switchedOff, useInstalled } from "../../exthost/installed";
import { removeWebview, setWebview, useExtHost } from "../../exthost/store";
import { useHostViews } from "../../exthost/views_store";
import { openPane } from "../../layout/open_pane";
import { fileUri } from "../../lsp/convert";
import { useWorkspace } from "../../workspace/store";
import { basename } from "../common/paths";
import type { FileClaim } from "../editor/open_file";
import { contributedCustomEditors, customEditorFor, type CustomEditorContribution } from "./custom_editors";
import { newWebviewHandle } from "./WebviewFrame";

export interface CustomEditorParams {
  handle: string;
  resource: string;
  viewType: string;
  // The file's path, for "Open as Text" and the tab's title.
  path: string;
}

const editors = (): CustomEditorContribution[] => contributedCustomEditors(useInstalled.getState().list, switchedOff);

// Extensions run only in a trusted folder (or with none open); elsewhere files open as text.
function extensionsMayRun(): boolean {
  const { roots, trust } = useWorkspace.getState();
  return roots.length === 0 || trust === "trusted";
}

// The custom editor that claims `path`, if any.
function claimingEditor(path: string): CustomEditorContribution | null {
  if (!extensionsMayRun() || useExtHost.getState().state === "no-node") return null;
  return customEditorFor(path, editors());
}

// The claim `openFile` asks first: a file some custom editor takes opens there instead of as text.
export const customEditorClaim: FileClaim = {
  claims: (path: string): boolean => !!claimingEditor(path),
  open(path: string): void {
    const editor = claimingEditor(path);
    if (!editor) return;
    const params: CustomEditorParams = { handle: newWebviewHandle(), resource: fileUri(path), viewType: editor.viewType, path };
    openPane({ type: "webview", title: basename(path), params: { ...params }, reuseKey: `custom:${editor.viewType}:${path}` });
  },
};

// Asks the host to fill the pane's page; answers the title the extension gave it.
export async function resolveCustomEditorPane(params: CustomEditorParams): Promise<string> {
  const owner = useHostViews.getState().customEditors[params.viewType]?.extensionId ?? editors().find((e) => e.viewType === params.viewType)?.extensionId;
  if (!owner) throw new Error(`No installed extension provides the editor ${params.viewType}.`);
  const title = basename(params.path);
  setWebview(params.handle, { extensionId: owner, viewType: params.viewType, title, url: null, roots: [], scripts: false, kind: "editor" });
  try {
    await extHost.call("activate", [`onCustomEditor:${params.viewType}`]).catch(() => {});
    const answer = await extHost.call<{ title?: unknown } | null>("webview.resolveCustomEditor", [params.viewType, params.handle, params.resource, title]);
    return typeof answer?.title === "string" && answer.title ? answer.title : title;
  } catch (error) {
    removeWebview(params.handle);
    throw error;
  }
}
