import { lazyView } from "../../layout/lazy_view";
import { registerCommands } from "../../commands/registry";
import { registerOverlay, registerPaneKind } from "../../layout/registry";
import { ApprovalDialogHost } from "./ApprovalDialog";
import { MCP_PANE } from "./model";
import { openMcpPane, pickMcpServer } from "./open";
import { startMcpListeners } from "./store";

// Loaded the first time it is shown.
const McpPane = lazyView(() => import("./McpPane").then((m) => m.McpPane));

// The pane keeps its run form and results while another tab covers it.
registerPaneKind({ type: MCP_PANE, component: McpPane, keepMounted: true });
registerOverlay({ id: "tool-approval", component: ApprovalDialogHost });
registerCommands([
  { id: "zolt.mcp.add", title: "Add Server…", category: "MCP", run: () => openMcpPane(null) },
  { id: "zolt.mcp.list", title: "List Servers", category: "MCP", run: () => pickMcpServer() },
]);
startMcpListeners();
