// What the commands of the active agent pane offer to choose from: the models, efforts and modes of
// its pickers, the newest download or screenshot among the user's recent files, and which pages of a
// PDF to send.

import type { RecentFile } from "../api";
import type { PickItem } from "../palette/state";

export const OTHER_MODEL = "\u0000other";

// The quick pick of a picker: the default first, the current value marked.
export function choiceItems(
  current: string,
  defaultLabel: string,
  options: readonly { value: string; label: string }[],
): PickItem<string>[] {
  const items: PickItem<string>[] = [{ label: defaultLabel, value: "" }, ...options.map((o) => ({ label: o.label || o.value, detail: o.label && o.label !== o.value ? o.value : undefined, value: o.value }))];
  // A value set earlier that the list does not offer (a model typed by hand) is still shown as current.
  if (current && !options.some((o) => o.value === current)) items.push({ label: current, value: current });
  return items.map((item) => (item.value === current ? { ...item, description: "current" } : item));
}

// The models: those the agent offers, and a way to name another.
export function modelItems(current: string, models: readonly { value: string; label: string }[]): PickItem<string>[] {
  return [...choiceItems(current, "Default model", models), { label: "Other model…", value: OTHER_MODEL }];
}

const SCREENSHOT_NAME = /screen ?shot|bildschirmfoto|snimka zaslona/i;
const IMAGE_NAME = /\.(png|jpe?g|webp|gif)$/i;

// The newest file of a kind; the list comes newest first, but is not trusted to.
function newest(files: readonly RecentFile[], test: (f: RecentFile) => boolean): RecentFile | null {
  let found: RecentFile | null = null;
  for (const f of files) if (test(f) && (!found || f.modifiedMs > found.modifiedMs)) found = f;
  return found;
}

export function latestDownload(files: readonly RecentFile[]): RecentFile | null {
  return newest(files, (f) => f.folder === "Downloads");
}

// A screenshot is an image in the Screenshots folder, or an image named as one elsewhere (desktops
// that save them to Pictures or the desktop).
export function latestScreenshot(files: readonly RecentFile[]): RecentFile | null {
  return newest(files, (f) => IMAGE_NAME.test(f.name) && (f.folder === "Screenshots" || SCREENSHOT_NAME.test(f.name)));
}

export const MAX_PAGES_SENT = 20;

// "1-3, 5" as page numbers in order without repeats, or the sentence saying what is wrong.
export function parsePageList(text: string, pageCount: number): number[] | string {
  const parts = text
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  if (!parts.length) return "Enter page numbers, such as 1-3, 5.";
  const pages: number[] = [];
  for (const part of parts) {
    const match = /^(\d+)(?:\s*-\s*(\d+))?$/.exec(part);
    if (!match) return `"${part}" is not a page number or a range such as 2-4.`;
    const from = Number(match[1]);
    const to = match[2] === undefined ? from : Number(match[2]);
    if (from < 1 || to < 1 || from > pageCount || to > pageCount) return `The document has pages 1 to ${pageCount}.`;
    if (to < from) return `"${part}" runs backwards.`;
    for (let p = from; p <= to; p += 1) {
      if (!pages.includes(p)) pages.push(p);
      if (pages.length > MAX_PAGES_SENT) return `At most ${MAX_PAGES_SENT} pages can be sent at once.`;
    }
  }
  return pages;
}
