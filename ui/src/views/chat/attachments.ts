// What a chat message carries besides its text: images sent inline, PDFs sent as documents, and other
// files stored in the chat file store and named in the message (their text when the store took it).

import type { ChatFile, ChatImage } from "../../api";

export type { ChatFile };

export type Attachment =
  | { kind: "image"; id: number; name: string; mediaType: string; data: string; size: number }
  | { kind: "file"; id: number; file: ChatFile };

// The image types an agent takes inline, and the largest image it takes.
export const INLINE_IMAGE_TYPES = ["image/png", "image/jpeg", "image/gif", "image/webp"];
export const MAX_INLINE_IMAGE_BYTES = 5 * 1024 * 1024;
export const MAX_IMAGES = 32;
// Pasted text longer than this goes into a file of its own instead of the message box.
export const LONG_PASTE_CHARS = 4000;

let nextId = 1;
export const attachmentId = () => nextId++;

export function takesInline(mediaType: string, size: number): boolean {
  return INLINE_IMAGE_TYPES.includes(mediaType) && size <= MAX_INLINE_IMAGE_BYTES;
}

export function attachmentLabel(a: Attachment): string {
  return a.kind === "image" ? a.name : a.file.name;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

export interface OutgoingMessage {
  text: string;
  images: ChatImage[];
  documents: string[];
}

// How a stored file is named in the message; its text goes along when the store took it whole.
function fileLines(file: ChatFile): string {
  const what = file.parts ? `${file.name}, ${file.parts}` : file.name;
  let line = `Attached file "${what}": ${file.path}`;
  if (file.text !== null && file.text !== "") {
    const fence = file.text.includes("```") ? "````" : "```";
    return `${line}\n${fence}\n${file.text}\n${fence}`;
  }
  if (file.textPath) line += ` (its text: ${file.textPath})`;
  return line;
}

// The arguments of agent_chat_send for the typed text and the attachments.
export function outgoingMessage(typed: string, attachments: Attachment[]): OutgoingMessage {
  const images: OutgoingMessage["images"] = [];
  const documents: string[] = [];
  const notes: string[] = [];
  for (const a of attachments) {
    if (a.kind === "image") images.push({ mediaType: a.mediaType as ChatImage["mediaType"], data: a.data });
    else if (a.file.kind === "pdf" && a.file.mediaType === "application/pdf") documents.push(a.file.path);
    else notes.push(fileLines(a.file));
  }
  const text = [typed.trim(), ...notes].filter((t) => t !== "").join("\n\n");
  return { text: text || (images.length || documents.length ? "See the attached files." : ""), images, documents };
}

// A name for pasted text kept as a file.
export function pastedTextName(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `pasted-${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}-${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}.txt`;
}

// The record of pasted text stored by chat_file_save_text (which answers only its path).
export function pastedTextFile(path: string, name: string, text: string): ChatFile {
  const lines = text === "" ? 0 : text.split("\n").length - (text.endsWith("\n") ? 1 : 0);
  return {
    path,
    name,
    size: new TextEncoder().encode(text).length,
    kind: "text",
    mediaType: "text/plain",
    copied: true,
    text: null,
    textChars: [...text].length,
    textLines: lines,
    textPath: path,
    parts: null,
  };
}

export function base64OfBytes(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}
