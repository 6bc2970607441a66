// One rule for links the user follows inside the window (an agent's answer, a link in the code
// editor): web addresses open in the desktop's browser, through the back end's checked opener; a file
// link opens in the editor; everything else, mail links included, is refused with the same message
// wherever it was clicked, because the back end hands only web addresses to the desktop.

import { api } from "../api";
import { errorMessage } from "../bridge";
import { openFile } from "../views/editor/open_file";
import { notify } from "./notify";

export type LinkAction = { kind: "web"; url: string } | { kind: "file"; path: string } | { kind: "refused"; message: string };

export function linkAction(text: string): LinkAction {
  const url = text.trim();
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(url)?.[1]?.toLowerCase() ?? null;
  if (scheme === "http" || scheme === "https") return { kind: "web", url };
  if (scheme === "file") {
    try {
      const path = decodeURIComponent(new URL(url).pathname);
      if (path.startsWith("/")) return { kind: "file", path };
    } catch {
      // Falls through to the refusal.
    }
  }
  if (scheme === "mailto") {
    return { kind: "refused", message: `Mail links are not opened from ZOLTMIRVA; the address is ${url.slice(7).split("?")[0] || "empty"}.` };
  }
  return { kind: "refused", message: scheme ? `Links of the kind "${scheme}:" are not opened from ZOLTMIRVA.` : `"${url}" is not a link that can be opened.` };
}

// Follows a link by the rule above; answers whether it was opened.
export async function openLink(text: string): Promise<boolean> {
  const action = linkAction(text);
  if (action.kind === "file") {
    openFile(action.path);
    return true;
  }
  if (action.kind === "refused") {
    notify("warning", action.message);
    return false;
  }
  try {
    await api.shell.shell_open_external({ url: action.url });
    return true;
  } catch (error) {
    notify("error", `Could not open the link: ${errorMessage(error)}`);
    return false;
  }
}
