import { registerCommands } from "../../commands/registry";
import { registerOverlay, registerSideView } from "../../layout/registry";
import { TeamView } from "./TeamView";
import { TeammateEditorHost } from "./TeammateEditor";
import { openTeammateEditor } from "./store";

registerSideView({ id: "team", title: "Team", component: TeamView });
registerOverlay({ id: "teammate-editor", component: TeammateEditorHost });

registerCommands([{ id: "zolt.team.new", title: "New Teammate…", category: "Team", run: () => openTeammateEditor(null) }]);
