// The extension host's panes and views: "webview", "pty" and "debugConsole" panes, the "Run and
// Debug" side view, the view containers of editor extensions, the host's commands, and the start of
// the host client itself.
import { lazyView } from "../../layout/lazy_view";
import { createElement } from "react";
import { api } from "../../api";
import { removeWebview, useExtHost } from "../../exthost/store";
import { installViewHandlers } from "../../exthost/views_store";
import { detachFrame } from "../../exthost/webview_frame";
import { useUi } from "../../ui/store";
import { dockApi } from "../../layout/dock";
import { addFileClaim, openFile } from "../editor/open_file";
import { customEditorClaim } from "./custom_editor_open";
import { registerCommands } from "../../commands/registry";
import { setActivityExtras } from "../../layout/activity_items";
import { registerOverlay, registerPaneKind, registerSideView, registerStatusItem, registerViewSection } from "../../layout/registry";
import { openToolPane } from "../../shell/panes";
import { addHandlerInstaller, extHost, showHostLog, startExtHostClient } from "../../exthost/runtime";
import { switchedOff, useInstalled } from "../../exthost/installed";
import { useExtensions } from "../extensions/switched_off";
import { ContainerView } from "./ContainerView";
import { BuiltInContainerViews } from "./BuiltInContainerViews";
import { builtInContainerViews, contributedContainers, type ContributedView } from "./containers";
import { installDebugController } from "./debug";
import { installDebugHandlers } from "./debug_handlers";
import { installBreakpointGutter } from "./breakpoint_gutter";
import { DebugStatusItem, DebugToolbar } from "./DebugStatus";
import { installTaskHandlers } from "../../exthost/tasks";

// Loaded the first time each is shown.
const DebugConsolePane = lazyView(() => import("./DebugConsolePane").then((m) => m.DebugConsolePane));
const DebugView = lazyView(() => import("./DebugView").then((m) => m.DebugView));
// The pty pane carries the terminal emulator, the largest part of the shell's code.
const PtyPane = lazyView(() => import("./PtyPane").then((m) => m.PtyPane));
const WebviewPane = lazyView(() => import("./WebviewPane").then((m) => m.WebviewPane));
const VirtualDocPane = lazyView(() => import("./VirtualDocPane").then((m) => m.VirtualDocPane));

// Closing a webview pane tells the extension its panel (or custom editor) is gone.
registerPaneKind({
  type: "webview",
  component: WebviewPane,
  keepMounted: true,
  beforeClose: async (_paneId, params: { handle?: unknown }) => {
    if (typeof params?.handle === "string") disposeWebview(params.handle);
    return true;
  },
});
registerPaneKind({ type: "pty", component: PtyPane, keepMounted: true });
registerPaneKind({ type: "debugConsole", component: DebugConsolePane });
registerPaneKind({ type: "virtualDocument", component: VirtualDocPane });
registerSideView({ id: "debug", title: "Run and Debug", component: DebugView });

addHandlerInstaller((connection) => installViewHandlers(connection, { showView: showViewOf }));
addFileClaim(customEditorClaim);

const BUILT_IN_CONTAINERS = ["explorer", "scm"] as const;
for (const container of BUILT_IN_CONTAINERS) {
  registerViewSection({ id: `extension-views-${container}`, container, component: ({ visible }) => createElement(BuiltInContainerViews, { container, visible }) });
}

// Brings forward the side view of the container that holds an extension's view.
function showViewOf(viewId: string): void {
  const list = useInstalled.getState().list;
  const builtIn = BUILT_IN_CONTAINERS.find((c) => builtInContainerViews(list, switchedOff, c).some((v) => v.id === viewId));
  if (builtIn) return showSideView(builtIn);
  const container = contributedContainers(list, switchedOff).find((c) => c.views.some((v) => v.id === viewId));
  if (container) showSideView(container.viewId);
}

function showSideView(id: string): void {
  useUi.setState({ sidebarVisible: true, sidebarView: id, settingsOpen: false });
}

// The active custom editor's file, opened again as text.
function reopenAsText(): void {
  const active = dockApi()?.activePanel;
  const path = (active?.params as { path?: unknown } | undefined)?.path;
  if (active?.api.component === "webview" && typeof path === "string") openFile(path, { text: true });
}

function disposeWebview(handle: string): void {
  if (!useExtHost.getState().webviews[handle]) return;
  extHost.notify("webview.disposed", [handle]);
  removeWebview(handle);
  detachFrame(handle);
  void api.exthost.exthost_page_remove({ handle }).catch(() => {});
}

addHandlerInstaller(installDebugHandlers);
addHandlerInstaller(installTaskHandlers);
installDebugController();
installBreakpointGutter();
registerStatusItem({ id: "debugging", place: "debugging", component: DebugStatusItem });
registerOverlay({ id: "debug-toolbar", component: DebugToolbar });

const focusCommand = (v: ContributedView) => ({ id: `${v.id}.focus`, title: `Focus on ${v.name} View`, category: "View", hidden: true, run: () => showViewOf(v.id) });

// The containers follow the installed extensions and their switches.
let shown = "";
let dropFocusCommands = () => {};
function followContainers(): void {
  const list = useInstalled.getState().list;
  const containers = contributedContainers(list, switchedOff);
  const builtInViews = BUILT_IN_CONTAINERS.flatMap((c) => builtInContainerViews(list, switchedOff, c));
  const key = JSON.stringify([containers, builtInViews]);
  if (key === shown) return;
  shown = key;
  // Extensions bring their views forward with "{view id}.focus" and
  // "workbench.view.extension.{container id}" (references-view shows its results so).
  dropFocusCommands();
  dropFocusCommands = registerCommands(
    containers.flatMap((c) => [
      { id: `workbench.view.extension.${c.viewId.slice("ext:".length)}`, title: c.title, category: "View", hidden: true, run: () => showSideView(c.viewId) },
      ...c.views.map(focusCommand),
    ]).concat(builtInViews.map(focusCommand)),
  );
  for (const container of containers) {
    registerSideView({ id: container.viewId, title: container.title, component: ({ visible }) => createElement(ContainerView, { container, visible }) });
  }
  setActivityExtras(
    "extensions",
    containers.map((c) => ({ id: c.viewId, label: c.title })),
  );
}
useInstalled.subscribe(followContainers);
useExtensions.subscribe(followContainers);

registerCommands([
  { id: "workbench.action.restartExtensionHost", title: "Restart Extension Host", category: "Developer", run: () => extHost.restart("restarted by the user") },
  { id: "workbench.action.stopExtensionHost", title: "Stop Extension Host", category: "Developer", run: () => extHost.stop() },
  { id: "workbench.action.showExtensionHostLog", title: "Show Extension Host Log", category: "Developer", hidden: true, run: () => showHostLog() },
  { id: "workbench.action.reopenTextEditor", title: "Reopen Editor With Text Editor", category: "View", run: () => reopenAsText() },
  { id: "workbench.debug.action.toggleRepl", title: "Debug Console", category: "View", keybinding: "ctrl+shift+y", run: () => openToolPane("debugConsole", "Debug Console") },
]);

startExtHostClient();
