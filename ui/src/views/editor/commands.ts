// The file commands of the code editor: save, save all, revert, auto save, a new file, line ends and
// saving in another encoding.

import { registerCommands } from "../../commands/registry";
import { dockApi } from "../../layout/dock";
import { getSetting, setSetting } from "../../settings/effective";
import { prompt } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";
import { createEntry } from "../explorer/actions";
import { validateNewName } from "../explorer/names";
import { dirtyPaths, docOf, reloadDocument, saveAllDocuments, saveDocument } from "./documents";
import { chooseEncodingAndSave, chooseEol } from "./file_format";

// The file of the active editor pane, if the active pane is one.
export function activeFilePath(): string | null {
  const panel = dockApi()?.activePanel;
  if (!panel || panel.api.component !== "editor") return null;
  const path = (panel.params as { path?: unknown } | undefined)?.path;
  return typeof path === "string" && path ? path : null;
}

const hasActiveFile = () => activeFilePath() !== null;
// A text document is open in the active editor (not a picture, a PDF or a file that failed to load).
const hasActiveText = () => {
  const path = activeFilePath();
  return path !== null && docOf(path) !== undefined;
};
const hasFolder = () => useWorkspace.getState().roots.length > 0;

// A new, empty file in the first folder of the workspace, opened in an editor.
async function newFile(): Promise<void> {
  const root = useWorkspace.getState().roots[0];
  if (!root) return;
  const name = await prompt("New File", "", `The file is created in ${root}.`, "File name", (text) => validateNewName(text, []));
  if (name) await createEntry(root, name, "file");
}

export function registerEditorCommands(): () => void {
  return registerCommands([
    { id: "workbench.action.files.newUntitledFile", title: "New File…", category: "File", keybinding: "ctrl+n", when: hasFolder, run: newFile },
    {
      id: "workbench.action.files.save",
      title: "Save",
      category: "File",
      keybinding: "ctrl+s",
      when: hasActiveFile,
      run: () => saveDocument(activeFilePath()!),
    },
    {
      id: "workbench.action.files.saveAll",
      title: "Save All Files",
      category: "File",
      keybinding: "ctrl+alt+s",
      when: () => dirtyPaths().length > 0,
      run: () => saveAllDocuments(),
    },
    { id: "workbench.action.files.revert", title: "Revert File", category: "File", when: hasActiveFile, run: () => reloadDocument(activeFilePath()!) },
    {
      id: "workbench.action.toggleAutoSave",
      title: "Toggle Auto Save",
      category: "File",
      run: () => setSetting("user", "files.autoSave", getSetting<string>("files.autoSave") === "off" ? "afterDelay" : "off"),
    },
    { id: "editor.action.changeEol", title: "Change End of Line Sequence", category: "File", when: hasActiveText, run: () => chooseEol(activeFilePath()!) },
    { id: "editor.action.saveWithEncoding", title: "Save with Encoding", category: "File", when: hasActiveText, run: () => chooseEncodingAndSave(activeFilePath()!) },
  ]);
}
