// Words the composer shows for states and results.
import { screenReadable } from "../agents/screens";
import type { BrindoPhase, BrindoState, ComposerMessage, Verification } from "./types";

export const PHASE_LABELS: Record<BrindoPhase, string> = {
  working: "Working",
  verifying: "Verifying",
  passed: "Passed",
  failed: "Failed",
  cancelled: "Cancelled",
};

export const MESSAGE_STATE_LABELS: Record<ComposerMessage["state"], string> = {
  pending: "queued",
  delivering: "typing",
  sent: "sent",
  failed: "failed",
  cancelled: "removed",
};

export function verificationSummary(v: Verification, timeoutSecs: number): string {
  const seconds = (v.durationMs / 1000).toFixed(1);
  if (v.passed) return `passed in ${seconds} s`;
  if (v.timedOut) return `did not finish within ${timeoutSecs} s`;
  if (v.exitCode !== null) return `exited with code ${v.exitCode} after ${seconds} s`;
  return "could not be run";
}

export function roundText(run: BrindoState): string {
  const max = run.config.maxRounds;
  return `correction round ${run.round} of ${max}`;
}

// What the composer says, before anything is typed, for an agent terminal whose screen it cannot read:
// it cannot tell when the agent waits at its prompt, so it types nothing for it. Null for engines
// whose screen it reads, and for panes whose engine is not known.
export function unreadScreenNote(engine: string | null | undefined, name: string): string | null {
  if (!engine || screenReadable(engine)) return null;
  return `ZOLT cannot read ${name}'s screen, so Queue and Send Now cannot tell when it is ready and do not type for it: write to it in its terminal.`;
}
