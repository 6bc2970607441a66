// The records the composer and BRINDAXEL commands answer, under the names the composer uses.
import type { BrindoPhase } from "../api";

export type {
  AgentScreenKind as ScreenKind,
  AgentScreenState,
  BrindoConfig,
  BrindoFocus,
  BrindoPhase,
  BrindoState,
  ComposerMessage,
  ComposerMessageState as MessageState,
  ComposerPaneState,
  ComposerSendAnswer as SendAnswer,
  PaneStateEntry,
  Verification,
} from "../api";

export const ACTIVE_PHASES: ReadonlySet<BrindoPhase> = new Set(["working", "verifying"]);
