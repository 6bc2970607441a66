// Path text helpers for absolute POSIX paths as the back end answers them.

export function basename(path: string): string {
  const trimmed = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
  const at = trimmed.lastIndexOf("/");
  return at < 0 ? trimmed : trimmed.slice(at + 1);
}

export function dirname(path: string): string {
  const trimmed = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
  const at = trimmed.lastIndexOf("/");
  if (at <= 0) return "/";
  return trimmed.slice(0, at);
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

// True when `path` is `folder` itself or lies below it (component-wise, so "/a-b" is not under "/a").
export function isUnder(path: string, folder: string): boolean {
  if (path === folder) return true;
  const prefix = folder.endsWith("/") ? folder : folder + "/";
  return path.startsWith(prefix);
}

// The root that holds the path; the longest one when roots nest.
export function rootFor(roots: string[], path: string): string | null {
  let best: string | null = null;
  for (const root of roots) {
    if (isUnder(path, root) && (!best || root.length > best.length)) best = root;
  }
  return best;
}

// The path below its root ("" for the root itself); the path unchanged when it lies in no root.
export function relativePath(roots: string[], path: string): string {
  const root = rootFor(roots, path);
  if (!root) return path;
  if (root === path) return "";
  return path.slice(root.endsWith("/") ? root.length : root.length + 1);
}

export function extensionOf(path: string): string {
  const name = basename(path);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}
