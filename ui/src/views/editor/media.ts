// Which viewer shows a file, by its extension.
import { extensionOf } from "../common/paths";

export type ViewerKind = "text" | "image" | "video" | "audio" | "pdf";

const IMAGE = new Set(["png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "svg", "avif"]);
const VIDEO = new Set(["mp4", "webm", "ogv", "mov", "m4v"]);
const AUDIO = new Set(["mp3", "wav", "ogg", "oga", "flac", "m4a", "aac", "opus"]);

export function viewerFor(path: string): ViewerKind {
  const ext = extensionOf(path);
  if (ext === "pdf") return "pdf";
  if (IMAGE.has(ext)) return "image";
  if (VIDEO.has(ext)) return "video";
  if (AUDIO.has(ext)) return "audio";
  return "text";
}
