import { lazyView } from "../../layout/lazy_view";
import { registerCommands } from "../../commands/registry";
import { registerSideView } from "../../layout/registry";
import { useUi } from "../../ui/store";
import { setAdding } from "./store";

// Loaded the first time it is shown.
const MemoryView = lazyView(() => import("./MemoryView").then((m) => m.MemoryView));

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
