import { registerAgentCommands } from "../../agents/commands";
import { registerSideView } from "../../layout/registry";
import { ActivityView } from "./ActivityView";

// The right dock's default view, and the agents' commands (launcher, engines, presets, stopping).
registerSideView({ id: "activity", title: "Agent Activity", component: ActivityView });
registerAgentCommands();
