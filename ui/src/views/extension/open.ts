// Opening an extension's page: an open page of the same extension is brought forward.
import { openPane } from "../../layout/open_pane";

export function openExtensionPane(id: string, name?: string): void {
  openPane({ type: "extension", params: { id }, title: name || id, reuseKey: `extension:${id.toLowerCase()}` });
}
