import { lazyView } from "../../layout/lazy_view";
import { registerCommands } from "../../commands/registry";
import { registerPaneKind } from "../../layout/registry";
import { loadExtensions } from "../extensions/switched_off";
import { addSkill, installPlugin, openSkillsFolder } from "./store";
import { startPluginSync } from "./sync";
import { bridgePresent } from "../../bridge";

// Loaded the first time it is shown.
const PluginPane = lazyView(() => import("./PluginPane").then((m) => m.PluginPane));

registerPaneKind({ type: "plugin", component: PluginPane, keepMounted: true });

registerCommands([
  { id: "zolt.plugins.install", title: "Install Plugin from Folder…", category: "Plugins", run: installPlugin },
  { id: "zolt.skills.add", title: "Add Skill from Folder…", category: "Skills", run: addSkill },
  { id: "zolt.skills.openFolder", title: "Open Skills Folder", category: "Skills", run: openSkillsFolder },
]);

startPluginSync();
// Plugins switched off in Extensions must be known before their commands and views are offered.
if (bridgePresent()) void loadExtensions();
