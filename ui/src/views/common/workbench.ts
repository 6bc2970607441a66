// Asking the shell for workbench actions it owns (opening a folder); when no shell answers the
// request, the folder is opened directly so the views still work on their own.
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { notify } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";

export async function openFolder(path: string): Promise<void> {
  const request = new CustomEvent("zolt:open-folder", { detail: { paths: [path] }, cancelable: true });
  if (!window.dispatchEvent(request)) return;
  try {
    const opened = await api.workspace.workspace_open<{ roots: string[] }>({ paths: [path] });
    useWorkspace.setState({ roots: opened.roots });
  } catch (error) {
    notify("error", `Could not open folder: ${errorMessage(error)}`);
  }
}
