import { registerSideView } from "../../layout/registry";
import { ActivityView } from "./ActivityView";

// The right dock's default view.
registerSideView({ id: "activity", title: "Agent Activity", component: ActivityView });
