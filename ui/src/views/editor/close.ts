// The question before the last editor of a file with unsaved changes closes.
import { choose } from "../../ui/notify";
import { basename } from "../common/paths";
import { docOf, editorCounts, markDiscard, saveDocument } from "./documents";

export async function askCloseEditor(path: string): Promise<boolean> {
  const doc = docOf(path);
  if (!doc?.dirty || (editorCounts.get(path) ?? 0) > 1) return true;
  const answer = await choose("Unsaved changes", `Save changes to ${basename(path)} before closing?`, [
    { label: "Cancel", value: "cancel" },
    { label: "Don't Save", value: "discard" },
    { label: "Save", value: "save", primary: true },
  ]);
  if (answer === "save") return saveDocument(path);
  if (answer === "discard") {
    markDiscard(path);
    return true;
  }
  return false;
}
