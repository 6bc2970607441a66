// Ranking names against what the user typed, fast enough for a 100,000-file workspace on every key:
// lower-cased names are prepared once per listing, a query only walks the names the shorter query
// already matched, and the best results are kept in a fixed-size heap (no per-name allocation).
// Typing on costs one look per name: each name the shorter query matched keeps where its match
// ended (so only the new characters are looked for) and the best tier it could still reach (a
// longer query never matches better), and a name that could not beat the kept results is passed
// over without working out its tier. The names are kept as one text (names joined by NUL), as the
// listing arrives, so preparing 100,000 names is one lower-casing and a few typed arrays.

// Match kinds, best first. A name's base part (after its last "/") counts before its folders.
export const Tier = {
  Exact: 6,
  BasePrefix: 5,
  BaseContiguous: 4,
  PathContiguous: 3,
  BaseScattered: 2,
  PathScattered: 1,
  None: 0,
} as const;
export type Tier = (typeof Tier)[keyof typeof Tier];

// The query as it is matched: lower case, spaces dropped.
export function queryKey(query: string): string {
  return query.toLowerCase().replace(/\s+/g, "");
}

// True when the characters of q occur in s in order, from position `from` on.
function scattered(s: string, q: string, from: number): boolean {
  let at = from;
  for (let i = 0; i < q.length; i++) {
    at = s.indexOf(q[i], at);
    if (at < 0) return false;
    at += 1;
  }
  return true;
}

// How well one lower-cased name matches; `base` is where its last part starts.
export function matchTier(name: string, base: number, q: string): Tier {
  if (!q) return Tier.PathScattered;
  // Most names do not match at all; one pass tells them apart.
  if (!scattered(name, q, 0)) return Tier.None;
  const inBase = name.indexOf(q, base);
  if (inBase === base) return name.length - base === q.length ? Tier.Exact : Tier.BasePrefix;
  if (inBase > base) return Tier.BaseContiguous;
  if (name.indexOf(q) >= 0) return Tier.PathContiguous;
  return scattered(name, q, base) ? Tier.BaseScattered : Tier.PathScattered;
}

// Positions of the query's characters in a name, for highlighting one shown row.
export function matchPositions(name: string, query: string): number[] {
  const lower = name.toLowerCase();
  const q = queryKey(query);
  if (!q) return [];
  const base = lower.lastIndexOf("/") + 1;
  const contiguous = lower.indexOf(q, base) >= 0 ? lower.indexOf(q, base) : lower.indexOf(q);
  if (contiguous >= 0) return Array.from({ length: q.length }, (_, i) => contiguous + i);
  const out: number[] = [];
  let at = scattered(lower, q, base) ? base : 0;
  for (const ch of q) {
    at = lower.indexOf(ch, at);
    if (at < 0) return [];
    out.push(at);
    at += 1;
  }
  return out;
}

// A better match has a higher score: its tier first, then a shorter name, then an earlier place.
const TIER_STEP = 1_000_000;

function score(tier: Tier, length: number): number {
  return tier * TIER_STEP - Math.min(length, TIER_STEP - 1);
}

interface Narrowed {
  query: string;
  hits: Int32Array;
  // For each hit: where in the text its scattered match of `query` ended, and the best tier it can
  // reach.
  ends: Int32Array;
  tiers: Uint8Array;
}

// Looks for a character or the query in the lower-cased text. The text never changes, so what one
// look found stays true: no occurrence lies between where it started and what it found. A later look
// that starts in that stretch gets the answer without reading the text again, which keeps a pass
// over all names in order from reading far ahead once per name when a character is rare.
class Finder {
  // Where the last look started and what it found (-1: nothing up to the end), per slot: one for
  // each character code below 256 (nearly every name's characters), then two for the whole query
  // (looks from names' base parts and from their starts).
  private readonly from = new Int32Array(258).fill(-1);
  private readonly at = new Int32Array(258);
  private needle = "";

  constructor(private readonly text: string) {}

  char(c: string, code: number, from: number): number {
    return code < 256 ? this.look(code, c, from) : this.text.indexOf(c, from);
  }

  query(q: string, slot: 0 | 1, from: number): number {
    if (q !== this.needle) {
      this.needle = q;
      this.from[256] = this.from[257] = -1;
    }
    return this.look(256 + slot, q, from);
  }

  private look(slot: number, needle: string, from: number): number {
    const known = this.from[slot];
    if (known >= 0 && from >= known) {
      const at = this.at[slot];
      if (at < 0 || from <= at) return at;
    }
    const at = this.text.indexOf(needle, from);
    this.from[slot] = from;
    this.at[slot] = at;
    return at;
  }
}

// A set of characters in one number: a bit per letter, the digits on three bits and every other
// character on two, so that a set missing one of a query's bits cannot hold the query.
const MASK_KNOWN = 1 << 31;

function maskOf(text: string, from: number, to: number): number {
  let mask = 0;
  for (let p = from; p < to; p++) {
    const c = text.charCodeAt(p);
    if (c >= 97 && c <= 122) mask |= 1 << (c - 97);
    else if (c >= 48 && c <= 57) mask |= 1 << (26 + ((c - 48) % 3));
    else mask |= 1 << (29 + (c & 1));
  }
  return mask;
}

// Where each name of a text starts (names end in NUL), with one more entry past the last.
function startsOf(text: string, count: number): Int32Array {
  const starts = new Int32Array(count + 1);
  let at = 0;
  for (let i = 0; i < count; i++) {
    starts[i] = at;
    at = text.indexOf("\0", at) + 1;
  }
  starts[count] = text.length;
  return starts;
}

function countNames(text: string): number {
  let count = 0;
  for (let at = text.indexOf("\0"); at >= 0; at = text.indexOf("\0", at + 1)) count++;
  return count;
}

// The names of a workspace, matched as one text: each name followed by NUL (which no name holds), so
// 100,000 names are two strings and a few arrays rather than 200,000 strings, and a character is
// looked for across many names at once.
export class NameIndex {
  private readonly text: string;
  private readonly lower: string;
  private readonly count: number;
  // Where each name starts in the lower-cased text (one more entry: the text's end), where its base
  // part starts, and where it starts in the text as given (the same unless lower-casing changed a
  // length).
  private readonly starts: Int32Array;
  private readonly bases: Int32Array;
  private readonly shownStarts: Int32Array;
  private readonly finder: Finder;
  private readonly baseMasks: Int32Array;
  private prepared = 0;
  // The names each shorter form of the current query matched: typing on only looks at the last one's
  // names, and deleting a character goes back to the one before.
  private readonly narrowed: Narrowed[] = [];
  private readonly scratch: Int32Array;
  private readonly scratchEnds: Int32Array;
  private readonly scratchTiers: Uint8Array;
  private readonly heapIndex: Int32Array;
  private readonly heapScore: Float64Array;

  // `names` is a list, or one text of names joined by NUL.
  constructor(names: readonly string[] | string, private readonly limit = 200) {
    const joined = typeof names === "string" ? names : names.join("\0");
    const text = typeof names === "string" ? (names ? names + "\0" : "") : names.length ? joined + "\0" : "";
    this.text = text;
    this.lower = text.toLowerCase();
    this.count = countNames(text);
    this.starts = startsOf(this.lower, this.count);
    this.shownStarts = this.lower.length === text.length ? this.starts : startsOf(text, this.count);
    this.bases = new Int32Array(this.count);
    for (let i = 0; i < this.count; i++) {
      const slash = this.lower.lastIndexOf("/", this.starts[i + 1] - 2);
      this.bases[i] = slash >= this.starts[i] ? slash + 1 : this.starts[i];
    }
    this.finder = new Finder(this.lower);
    this.baseMasks = new Int32Array(this.count);
    this.scratch = new Int32Array(this.count);
    this.scratchEnds = new Int32Array(this.count);
    this.scratchTiers = new Uint8Array(this.count);
    this.heapIndex = new Int32Array(limit);
    this.heapScore = new Float64Array(limit);
  }

  get size(): number {
    return this.count;
  }

  // The name at `i`, as given.
  name(i: number): string {
    return this.text.slice(this.shownStarts[i], this.shownStarts[i + 1] - 1);
  }

  // The place of a name in [from, to), or -1.
  find(name: string, from = 0, to = this.count): number {
    if (from >= to || name.includes("\0")) return -1;
    const first = this.shownStarts[from];
    let start: number;
    if (this.text.startsWith(name + "\0", first)) {
      start = first;
    } else {
      const at = this.text.indexOf("\0" + name + "\0", first);
      if (at < 0) return -1;
      start = at + 1;
    }
    const i = this.placeOf(start);
    return i < to ? i : -1;
  }

  // The name that starts at `start` in the text as given.
  private placeOf(start: number): number {
    let lo = 0;
    let hi = this.count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.shownStarts[mid] < start) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The tier of name i, already known to match, or None when it cannot reach `floor` (the worst tier
  // the kept results hold once they are full): most names of a broad query stop after one look at
  // their base part. Looks in the whole text end at the name's NUL, which the query never holds.
  private tierAtLeast(i: number, q: string, floor: number, baseHolds: boolean): Tier {
    const base = this.bases[i];
    const end = this.starts[i + 1] - 1;
    if (!baseHolds) {
      if (floor > Tier.PathContiguous) return Tier.None;
      const inPath = this.finder.query(q, 1, this.starts[i]);
      return inPath >= 0 && inPath < base ? Tier.PathContiguous : floor > Tier.PathScattered ? Tier.None : Tier.PathScattered;
    }
    const inBase = this.finder.query(q, 0, base);
    if (inBase === base) return end - base === q.length ? Tier.Exact : Tier.BasePrefix;
    if (inBase > base && inBase < end) return Tier.BaseContiguous;
    if (floor > Tier.PathContiguous) return Tier.None;
    const inPath = this.finder.query(q, 1, this.starts[i]);
    if (inPath >= 0 && inPath < base) return Tier.PathContiguous;
    if (floor > Tier.BaseScattered) return Tier.None;
    return this.scatteredFrom(base, end, q) ? Tier.BaseScattered : Tier.PathScattered;
  }

  // Works out which characters the base parts hold for up to `count` more names ahead of the queries
  // that would otherwise ask for them one by one; answers whether every name is done.
  prepare(count = 10_000): boolean {
    const to = Math.min(this.count, this.prepared + count);
    for (let i = this.prepared; i < to; i++) this.baseMask(i);
    this.prepared = to;
    return to === this.count;
  }

  // Which characters a name's base part holds, worked out the first time a query asks.
  private baseMask(i: number): number {
    let mask = this.baseMasks[i];
    if (mask === 0) {
      mask = maskOf(this.lower, this.bases[i], this.starts[i + 1] - 1) | MASK_KNOWN;
      this.baseMasks[i] = mask;
    }
    return mask;
  }

  private scatteredFrom(from: number, end: number, q: string): boolean {
    let at = from;
    for (let c = 0; c < q.length; c++) {
      at = this.finder.char(q[c], q.charCodeAt(c), at);
      if (at < 0 || at >= end) return false;
      at += 1;
    }
    return true;
  }

  // Indexes of the best matches, best first, at most the index's limit. An empty query keeps the
  // names' own order.
  search(query: string): number[] {
    const q = queryKey(query);
    while (this.narrowed.length && !q.startsWith(this.narrowed[this.narrowed.length - 1].query)) this.narrowed.pop();
    if (!q) return Array.from({ length: Math.min(this.limit, this.count) }, (_, i) => i);
    if (q.includes("\0")) return [];
    const from = this.narrowed[this.narrowed.length - 1];
    const candidates = from ? from.hits : null;
    // Only the characters the last query did not have are looked for, from where its match ended.
    const added = from ? q.slice(from.query.length) : q;
    const count = candidates ? candidates.length : this.count;
    const finder = this.finder;
    const queryMask = maskOf(q, 0, q.length) | MASK_KNOWN;
    let hits = 0;
    let heapSize = 0;
    for (let k = 0; k < count; k++) {
      const i = candidates ? candidates[k] : k;
      const start = this.starts[i];
      const nameEnd = this.starts[i + 1] - 1;
      let end = from ? from.ends[k] : start;
      for (let c = 0; c < added.length && end >= 0; c++) {
        end = finder.char(added[c], added.charCodeAt(c), end);
        end = end >= 0 && end < nameEnd ? end + 1 : -1;
      }
      if (end < 0) continue;
      // The best tier the name can still reach: the shorter query's, and only a base part as long as
      // the query can be an exact match.
      let best: number = from ? from.tiers[k] : Tier.Exact;
      if (best === Tier.Exact && nameEnd - this.bases[i] !== q.length) best = Tier.BasePrefix;
      this.scratch[hits] = i;
      this.scratchEnds[hits] = end;
      this.scratchTiers[hits] = best;
      hits++;
      const length = nameEnd - start;
      // A name that could not beat the worst kept result even at its best keeps its bound.
      const full = heapSize === this.limit;
      if (full && score(best as Tier, length) <= this.heapScore[0]) continue;
      // A base part that lacks one of the query's characters holds no match of it: the name can
      // reach the path's tiers only.
      const inBase = (this.baseMask(i) & queryMask) === queryMask;
      if (!inBase && best > Tier.PathContiguous) {
        best = Tier.PathContiguous;
        this.scratchTiers[hits - 1] = best;
        if (full && score(best as Tier, length) <= this.heapScore[0]) continue;
      }
      const floor = full ? Math.ceil(this.heapScore[0] / TIER_STEP) : Tier.None;
      const tier = this.tierAtLeast(i, q, floor, inBase);
      if (tier === Tier.None) continue;
      this.scratchTiers[hits - 1] = tier;
      const s = score(tier, length);
      if (heapSize < this.limit) {
        this.push(heapSize++, i, s);
      } else if (s > this.heapScore[0]) {
        this.replaceTop(heapSize, i, s);
      }
    }
    if (!from || from.query !== q) {
      this.narrowed.push({
        query: q,
        hits: this.scratch.slice(0, hits),
        ends: this.scratchEnds.slice(0, hits),
        tiers: this.scratchTiers.slice(0, hits),
      });
    }
    return this.drain(heapSize);
  }

  // A min-heap on score (the worst kept match on top), ties broken towards the later name.
  private worse(a: number, b: number): boolean {
    const sa = this.heapScore[a];
    const sb = this.heapScore[b];
    return sa < sb || (sa === sb && this.heapIndex[a] > this.heapIndex[b]);
  }

  private swap(a: number, b: number): void {
    const i = this.heapIndex[a];
    this.heapIndex[a] = this.heapIndex[b];
    this.heapIndex[b] = i;
    const s = this.heapScore[a];
    this.heapScore[a] = this.heapScore[b];
    this.heapScore[b] = s;
  }

  private push(at: number, index: number, s: number): void {
    this.heapIndex[at] = index;
    this.heapScore[at] = s;
    while (at > 0) {
      const parent = (at - 1) >> 1;
      if (!this.worse(at, parent)) break;
      this.swap(at, parent);
      at = parent;
    }
  }

  private replaceTop(size: number, index: number, s: number): void {
    this.heapIndex[0] = index;
    this.heapScore[0] = s;
    this.siftDown(0, size);
  }

  private siftDown(at: number, size: number): void {
    for (;;) {
      const l = 2 * at + 1;
      const r = l + 1;
      let worst = at;
      if (l < size && this.worse(l, worst)) worst = l;
      if (r < size && this.worse(r, worst)) worst = r;
      if (worst === at) return;
      this.swap(at, worst);
      at = worst;
    }
  }

  private drain(size: number): number[] {
    const out = new Array<number>(size);
    for (let n = size - 1; n >= 0; n--) {
      out[n] = this.heapIndex[0];
      this.swap(0, n);
      this.siftDown(0, n);
    }
    return out;
  }
}
