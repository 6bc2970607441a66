import { registerCommands } from "../../commands/registry";
import { registerSideView } from "../../layout/registry";
import { useUi } from "../../ui/store";
import { MemoryView } from "./MemoryView";
import { setAdding } from "./store";

registerSideView({ id: "memory", title: "Memory", component: MemoryView });

registerCommands([
  {
    id: "zolt.memory.add",
    title: "Add Memory Note…",
    category: "Memory",
    run: () => {
      useUi.setState({ sidebarVisible: true, sidebarView: "memory", settingsOpen: false });
      setAdding(true);
    },
  },
]);
