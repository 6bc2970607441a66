import { lazyView } from "../../layout/lazy_view";
import { launchTeammate } from "../../agents/launch";
import { registerCommands } from "../../commands/registry";
import { registerOverlay, registerSideView } from "../../layout/registry";
import { TeammateEditorHost } from "./TeammateEditor";
import { setTeammateLauncher } from "./launch";
import { openTeammateEditor } from "./store";

// Loaded the first time it is shown.
const TeamView = lazyView(() => import("./TeamView").then((m) => m.TeamView));

registerSideView({ id: "team", title: "Team", component: TeamView });
registerOverlay({ id: "teammate-editor", component: TeammateEditorHost });
// Launching belongs to the agent code: it decides the pane and the terminal.
setTeammateLauncher(launchTeammate);

registerCommands([{ id: "zolt.team.new", title: "New Teammate…", category: "Team", run: () => openTeammateEditor(null) }]);
