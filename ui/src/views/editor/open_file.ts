// Opening files in editor panes, with a position to reveal once the editor exists.
import { openPane } from "../../layout/open_pane";
import { basename } from "../common/paths";

export interface Reveal {
  line: number;
  column: number;
  length?: number;
}

type RevealListener = (path: string) => void;

const pending = new Map<string, Reveal>();
const listeners = new Set<RevealListener>();

export function requestReveal(path: string, reveal: Reveal): void {
  pending.set(path, reveal);
  for (const listener of listeners) listener(path);
}

export function takePendingReveal(path: string): Reveal | undefined {
  const reveal = pending.get(path);
  pending.delete(path);
  return reveal;
}

export function onRevealRequested(listener: RevealListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface OpenFileOptions {
  preview?: boolean;
  reveal?: Reveal;
}

export function openFile(path: string, options: OpenFileOptions = {}): void {
  if (options.reveal) requestReveal(path, options.reveal);
  openPane({
    type: "editor",
    params: { path, preview: !!options.preview },
    title: basename(path),
    reuseKey: path,
  });
}
