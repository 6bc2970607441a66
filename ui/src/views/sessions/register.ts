import { registerPaneKind } from "../../layout/registry";
import { SessionsPane } from "./SessionsList";

registerPaneKind({ type: "sessions", component: SessionsPane });
