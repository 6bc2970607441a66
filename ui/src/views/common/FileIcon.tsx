// A file's or folder's icon in the Explorer, tabs and search results. With `workbench.iconTheme`
// empty the built-in icons show; icon themes of editor extensions are not loaded, so any other
// value shows the built-in icons as well.
import { basename } from "./paths";
import { fileIconFor, folderIconFor } from "./file_icons";

export function FileIcon({ path, folder, expanded, className }: { path: string; folder?: boolean; expanded?: boolean; className?: string }) {
  const choice = folder ? folderIconFor(!!expanded) : fileIconFor(basename(path));
  const classes = ["codicon", `codicon-${choice.icon}`, "zv-file-icon", `zv-tone-${choice.tone}`];
  if (className) classes.push(className);
  return <span className={classes.join(" ")} data-icon={choice.icon} aria-hidden />;
}
