// Conflict-marker blocks in a merged file's text, moving between them, and taking one side of a block.
// Git writes a block as "<<<<<<< label", the current side, an optional "||||||| label" and base side,
// "=======", the incoming side and ">>>>>>> label". A block counts only when all its markers came in
// order: a lone "=======" (a Markdown heading's underline) or a start that never ends is plain text.

export interface ConflictBlock {
  // Line numbers start at 1, as in the code editor.
  start: number;
  // The "|||||||" line of a three-way block, else null.
  base: number | null;
  separator: number;
  end: number;
}

type MarkerKind = "start" | "base" | "separator" | "end";

const MARKERS: [string, MarkerKind][] = [
  ["<<<<<<<", "start"],
  ["|||||||", "base"],
  ["=======", "separator"],
  [">>>>>>>", "end"],
];

// Seven marker characters, then the end of the line or a space and a label; a longer run of the
// character is text.
function markerOf(line: string): MarkerKind | null {
  const text = line.endsWith("\r") ? line.slice(0, -1) : line;
  for (const [marker, kind] of MARKERS) {
    if (!text.startsWith(marker)) continue;
    const rest = text.slice(marker.length);
    if (rest === "") return kind;
    // The separator carries no label.
    if (kind !== "separator" && rest.startsWith(" ")) return kind;
    return null;
  }
  return null;
}

interface ScannedBlock {
  block: ConflictBlock;
  // The block began while another start was still open: nested blocks, or a start left without its end.
  restarted: boolean;
}

function scanConflicts(text: string): ScannedBlock[] {
  const lines = text.split("\n");
  const found: ScannedBlock[] = [];
  let open: { start: number; base: number | null; separator: number | null; restarted: boolean } | null = null;
  lines.forEach((line, i) => {
    const kind = markerOf(line);
    if (!kind) return;
    const number = i + 1;
    if (kind === "start") {
      // A second start before the first one ended: the first was text after all.
      open = { start: number, base: null, separator: null, restarted: open !== null };
      return;
    }
    if (!open) return;
    if (kind === "base" && open.separator === null && open.base === null) open.base = number;
    else if (kind === "separator" && open.separator === null) open.separator = number;
    else if (kind === "end" && open.separator !== null) {
      found.push({ block: { start: open.start, base: open.base, separator: open.separator, end: number }, restarted: open.restarted });
      open = null;
    }
  });
  return found;
}

export function findConflicts(text: string): ConflictBlock[] {
  return scanConflicts(text).map((s) => s.block);
}

// The next block starting below the line, wrapping round to the first; null without blocks.
export function nextConflict(blocks: ConflictBlock[], line: number): ConflictBlock | null {
  if (blocks.length === 0) return null;
  return blocks.find((b) => b.start > line) ?? blocks[0];
}

// The last block starting above the line, wrapping round to the last; null without blocks.
export function previousConflict(blocks: ConflictBlock[], line: number): ConflictBlock | null {
  if (blocks.length === 0) return null;
  const before = blocks.filter((b) => b.start < line);
  return before.length ? before[before.length - 1] : blocks[blocks.length - 1];
}

// The block the line lies in, else null.
export function conflictAt(blocks: ConflictBlock[], line: number): ConflictBlock | null {
  return blocks.find((b) => b.start <= line && line <= b.end) ?? null;
}

export type Side = "current" | "incoming" | "both";

// The lines that replace a block when one side (or both, current first) is taken; markers and the
// base side go. Each kept line keeps its own line end.
export function sideLines(text: string, block: ConflictBlock, side: Side): string[] {
  return sideLinesOf(text.split("\n"), block, side);
}

function sideLinesOf(lines: readonly string[], block: ConflictBlock, side: Side): string[] {
  const current = lines.slice(block.start, (block.base ?? block.separator) - 1);
  const incoming = lines.slice(block.separator, block.end - 1);
  const kept = side === "current" ? current : side === "incoming" ? incoming : [...current, ...incoming];
  // An end marker on the text's last line has no line end, so the kept lines must not leave a stray
  // carriage return there either.
  const last = kept.length - 1;
  const endsText = block.end === lines.length && !lines[block.end - 1].endsWith("\r");
  if (endsText && last >= 0 && kept[last].endsWith("\r")) return [...kept.slice(0, last), kept[last].slice(0, -1)];
  return kept;
}

// The whole text with the block replaced by the chosen side.
export function takeSide(text: string, block: ConflictBlock, side: Side): string {
  const lines = text.split("\n");
  lines.splice(block.start - 1, block.end - block.start + 1, ...sideLines(text, block, side));
  return lines.join("\n");
}

export interface TakenAll {
  text: string;
  // Blocks replaced by the chosen side.
  taken: number;
  // Blocks left as they stand because their markers are nested or another block's start never ended:
  // which lines belong to which side cannot be told, so nothing there is guessed.
  leftAlone: number;
}

// Every block of the text replaced by the chosen side, in one pass from the last block up so the
// earlier blocks' line numbers stay true. Line ends, CRLF included, stay as they were.
export function takeSideEverywhere(text: string, side: Side): TakenAll {
  const scanned = scanConflicts(text);
  const clear = scanned.filter((s) => !s.restarted).map((s) => s.block);
  const lines = text.split("\n");
  for (const block of [...clear].reverse()) {
    const kept = sideLinesOf(lines, block, side);
    lines.splice(block.start - 1, block.end - block.start + 1, ...kept);
  }
  return { text: clear.length ? lines.join("\n") : text, taken: clear.length, leftAlone: scanned.length - clear.length };
}

export function conflictCountText(count: number): string {
  if (count === 0) return "No conflicts remaining";
  return `${count} ${count === 1 ? "conflict" : "conflicts"} remaining`;
}
