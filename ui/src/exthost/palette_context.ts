// The context the palette evaluates extensions' `menus.commandPalette` clauses in: a desktop window
// on Linux, the settings as `config.*`, and what the active pane shows. Keys this program has no
// state for are undefined.
import { dockApi } from "../layout/dock";
import { getSetting } from "../settings/effective";
import { activeCodeEditor } from "../views/editor/active_editor";
import { evaluateWhen } from "../extensions/when_clause";

const FIXED: Record<string, unknown> = { isWeb: false, isLinux: true, isMac: false, isWindows: false, isIOS: false, remoteName: "" };

function activePane(): { component: string; params: Record<string, unknown> } | null {
  const panel = dockApi()?.activePanel;
  return panel ? { component: panel.api.component, params: (panel.params ?? {}) as Record<string, unknown> } : null;
}

export function paletteContextKey(key: string): unknown {
  if (key in FIXED) return FIXED[key];
  if (key.startsWith("config.")) return getSetting(key.slice("config.".length));
  const pane = activePane();
  const webviewType = pane?.component === "webview" && typeof pane.params.viewType === "string" ? pane.params.viewType : undefined;
  const custom = webviewType !== undefined && typeof pane?.params.resource === "string";
  switch (key) {
    case "activeWebviewPanelId":
      return custom ? undefined : webviewType;
    case "activeCustomEditorId":
      return custom ? webviewType : undefined;
  }
  const editor = pane?.component === "editor" ? activeCodeEditor() : null;
  const model = editor?.getModel();
  if (!model) return undefined;
  const name = model.uri.path.split("/").pop() ?? "";
  const dot = name.lastIndexOf(".");
  switch (key) {
    case "activeEditor":
      return "workbench.editors.files.textFileEditor";
    case "editorLangId":
    case "resourceLangId":
      return model.getLanguageId();
    case "resourceExtname":
      return dot > 0 ? name.slice(dot) : "";
    case "resourceFilename":
      return name;
    case "activeEditorIsReadonly":
      return editor?.getRawOptions().readOnly === true;
    default:
      return undefined;
  }
}

export const offeredInPalette = (clause: string): boolean => evaluateWhen(clause, paletteContextKey);
