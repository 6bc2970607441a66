// Workbench actions the views ask of the shell.
import { openWorkspace } from "../../workspace/actions";

export async function openFolder(path: string): Promise<void> {
  await openWorkspace([path]);
}
