// Ranking names against what the user typed, fast enough for a 100,000-file workspace on every key:
// lower-cased names are prepared once per listing, a query only walks the names the shorter query
// already matched, and the best results are kept in a fixed-size heap (no per-name allocation).
// Typing on costs one look per name: each name the shorter query matched keeps where its match
// ended (so only the new characters are looked for) and the best tier it could still reach (a
// longer query never matches better), and a name that could not beat the kept results is passed
// over without working out its tier.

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

// The tier of a name already known to match, or None when it cannot reach `floor` (the worst tier
// the kept results hold once they are full): most names of a broad query stop after one look at
// their base part.
function tierAtLeast(name: string, base: number, q: string, floor: number): Tier {
  const inBase = name.indexOf(q, base);
  if (inBase === base) return name.length - base === q.length ? Tier.Exact : Tier.BasePrefix;
  if (inBase > base) return Tier.BaseContiguous;
  if (floor > Tier.PathContiguous) return Tier.None;
  if (name.lastIndexOf(q, base - 1) >= 0) return Tier.PathContiguous;
  if (floor > Tier.BaseScattered) return Tier.None;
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
  // For each hit: where its scattered match of `query` ended, and the best tier it can reach.
  ends: Int32Array;
  tiers: Uint8Array;
}

// The names lower-cased: all at once as one text (a third of the time of one call per name), or one
// by one when a name holds a line break and the text would not split back into the same names.
function lowerAll(names: readonly string[]): string[] {
  const lower = names.join("\n").toLowerCase().split("\n");
  return lower.length === names.length ? lower : names.map((n) => n.toLowerCase());
}

export class NameIndex {
  private readonly lower: string[];
  private readonly bases: Int32Array;
  // The names each shorter form of the current query matched: typing on only looks at the last one's
  // names, and deleting a character goes back to the one before.
  private readonly narrowed: Narrowed[] = [];
  private readonly scratch: Int32Array;
  private readonly scratchEnds: Int32Array;
  private readonly scratchTiers: Uint8Array;
  private readonly heapIndex: Int32Array;
  private readonly heapScore: Float64Array;

  constructor(readonly names: readonly string[], private readonly limit = 200) {
    this.lower = lowerAll(names);
    this.bases = new Int32Array(names.length);
    for (let i = 0; i < names.length; i++) this.bases[i] = this.lower[i].lastIndexOf("/") + 1;
    this.scratch = new Int32Array(names.length);
    this.scratchEnds = new Int32Array(names.length);
    this.scratchTiers = new Uint8Array(names.length);
    this.heapIndex = new Int32Array(limit);
    this.heapScore = new Float64Array(limit);
  }

  get size(): number {
    return this.names.length;
  }

  // Indexes of the best matches, best first, at most the index's limit. An empty query keeps the
  // names' own order.
  search(query: string): number[] {
    const q = queryKey(query);
    while (this.narrowed.length && !q.startsWith(this.narrowed[this.narrowed.length - 1].query)) this.narrowed.pop();
    if (!q) return Array.from({ length: Math.min(this.limit, this.names.length) }, (_, i) => i);
    const from = this.narrowed[this.narrowed.length - 1];
    const candidates = from ? from.hits : null;
    // Only the characters the last query did not have are looked for, from where its match ended.
    const added = from ? q.slice(from.query.length) : q;
    const count = candidates ? candidates.length : this.names.length;
    let hits = 0;
    let heapSize = 0;
    for (let k = 0; k < count; k++) {
      const i = candidates ? candidates[k] : k;
      const name = this.lower[i];
      let end = from ? from.ends[k] : 0;
      for (let c = 0; c < added.length && end >= 0; c++) {
        end = name.indexOf(added[c], end);
        if (end >= 0) end += 1;
      }
      if (end < 0) continue;
      const best: number = from ? from.tiers[k] : Tier.Exact;
      this.scratch[hits] = i;
      this.scratchEnds[hits] = end;
      this.scratchTiers[hits] = best;
      hits++;
      // A name that could not beat the worst kept result even at its best keeps its bound.
      if (heapSize === this.limit && score(best as Tier, name.length) <= this.heapScore[0]) continue;
      const floor = heapSize < this.limit ? Tier.None : Math.ceil(this.heapScore[0] / TIER_STEP);
      const tier = tierAtLeast(name, this.bases[i], q, floor);
      if (tier === Tier.None) continue;
      this.scratchTiers[hits - 1] = tier;
      const s = score(tier, name.length);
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
