import { registerSideView } from "../../layout/registry";
import { WorkspacesView } from "./WorkspacesView";

registerSideView({ id: "workspaces", title: "Workspaces", component: WorkspacesView });
