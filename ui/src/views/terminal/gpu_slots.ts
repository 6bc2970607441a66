// Who may draw with WebGL. Each WebGL context costs the web process megabytes (its buffers and glyph
// atlases), and the engine itself drops the oldest context once a page holds too many. With twenty
// terminals open that was most of the page's memory, so only a few screens draw with WebGL at once:
// the one the user works in takes a slot first, the others keep theirs until someone more recent
// needs it, and every screen past them draws with the DOM renderer.

export const MAX_WEBGL_CONTEXTS = 3;

export interface SlotHolder {
  // The holder got a slot while waiting for one.
  granted(): void;
  // The holder must give its slot back now (another screen needs it more).
  revoked(): void;
}

export class GpuSlots {
  // Holders with a slot, least recently used first.
  private holders: SlotHolder[] = [];
  // Holders that would like a slot, most recently asking last.
  private waiters: SlotHolder[] = [];

  constructor(readonly limit = MAX_WEBGL_CONTEXTS) {}

  get used(): number {
    return this.holders.length;
  }

  has(holder: SlotHolder): boolean {
    return this.holders.includes(holder);
  }

  // A slot for `holder` when one is free; with `urgent`, the least recently used holder gives its
  // slot up when none is. A holder that gets none waits and is `granted` one when one frees.
  take(holder: SlotHolder, urgent: boolean): boolean {
    if (this.has(holder)) {
      this.touch(holder);
      return true;
    }
    if (this.holders.length >= this.limit && urgent && this.holders.length > 0) {
      const evicted = this.holders.shift()!;
      this.waiters.push(evicted);
      evicted.revoked();
    }
    if (this.holders.length < this.limit) {
      this.waiters = this.waiters.filter((w) => w !== holder);
      this.holders.push(holder);
      return true;
    }
    if (!this.waiters.includes(holder)) this.waiters.push(holder);
    return false;
  }

  // Marks the holder as just used, so others are asked first when a slot is needed.
  touch(holder: SlotHolder): void {
    const at = this.holders.indexOf(holder);
    if (at < 0) return;
    this.holders.splice(at, 1);
    this.holders.push(holder);
  }

  // Gives the slot back (and stops waiting for one); the most recent waiter gets it.
  give(holder: SlotHolder): void {
    this.waiters = this.waiters.filter((w) => w !== holder);
    const at = this.holders.indexOf(holder);
    if (at < 0) return;
    this.holders.splice(at, 1);
    const next = this.waiters.pop();
    if (next) {
      this.holders.push(next);
      next.granted();
    }
  }
}

export const gpuSlots = new GpuSlots();
