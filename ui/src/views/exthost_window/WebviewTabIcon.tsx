// A webview panel's tab icon: the theme icon its extension gave it, else the webview pane's own.
// Picture files are not drawn: the page does not load files from extensions' folders.

import { useExtHost } from "../../exthost/store";
import { PaneIcon } from "../../shell/icons";

export function WebviewTabIcon({ handle }: { handle: string }) {
  const icon = useExtHost((s) => s.webviews[handle]?.icon);
  if (icon && "id" in icon) return <span className={`codicon codicon-${icon.id} tab-icon`} aria-hidden />;
  return <PaneIcon type="webview" />;
}
