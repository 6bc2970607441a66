import { registerPaneKind } from "../../layout/registry";
import { askCloseSession } from "./close";
import { SessionPane } from "./SessionPane";

registerPaneKind({
  type: "session",
  component: SessionPane,
  keepMounted: true,
  beforeClose: (paneId, params, title) => askCloseSession(paneId, params, title),
});
