import { registerPaneKind } from "../../layout/registry";
import { AuditPane } from "./AuditPane";

registerPaneKind({ type: "audit", component: AuditPane });
