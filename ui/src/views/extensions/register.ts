import { registerSideView } from "../../layout/registry";
import { ExtensionsView } from "./ExtensionsView";

registerSideView({ id: "extensions", title: "Extensions", component: ExtensionsView });
import "./developer_commands";
