// The agent modes and reasoning efforts the chat's pickers offer, apart from the view so that commands
// can offer them without loading it.
import type { EngineCapabilities } from "../../agents/launch_choices";

export const MODES = [
  { value: "manual", label: "Ask before changes" },
  { value: "editAuto", label: "Accept edits" },
  { value: "plan", label: "Plan" },
  { value: "auto", label: "Auto" },
];
export const EFFORTS = ["low", "medium", "high", "xhigh", "max"];

export interface ChatChoices {
  modes: { value: string; label: string }[];
  efforts: string[];
  // What the mode picker says of the modes it offers, where the program cannot do what a label says.
  modeNote: string | null;
}

// A Codex chat turn runs `codex exec`, which cannot stop to ask: its approvals are "never" and only
// the sandbox differs. So the mode meant to ask says that it refuses instead, and the two modes that
// both write in the workspace without asking are offered as one.
const CODEX_CHAT_MODES = [
  { value: "manual", label: "Read only (refuses changes)" },
  { value: "editAuto", label: "Accept edits" },
  { value: "plan", label: "Plan" },
];
const CODEX_CHAT_NOTE =
  "A Codex chat turn cannot stop to ask you: Read only refuses changes instead of asking, and Accept edits writes in the workspace without asking (there is no separate Auto).";

// What a chat of this engine can be switched to: the modes and efforts of its catalogue record, less
// those its installed version refuses on the chat's own command line. A Codex chat turn sets its
// sandbox through a configuration value, never through the approval and sandbox options the flag
// check weighs for terminals, so its modes all stay; efforts go on both command lines alike. Without a
// detection nothing is ruled out (the back end still checks).
export function chatChoices(agentId: string | null | undefined, engine: EngineCapabilities | undefined): ChatChoices {
  const check = engine?.flagCheck && !engine.flagCheck.error ? engine.flagCheck : null;
  const offered = (args: Record<string, string[]> | null | undefined, value: string) => args === undefined || (!!args && value in args);
  const codex = agentId === "codex";
  const modes = (codex ? CODEX_CHAT_MODES : MODES).filter(
    (m) => offered(engine?.modeArgs, m.value) && (codex || !check?.modesUnavailable?.[m.value]),
  );
  const efforts = EFFORTS.filter((e) => offered(engine?.effortArgs, e) && !check?.effortsUnavailable?.[e]);
  return { modes, efforts, modeNote: codex && modes.length ? CODEX_CHAT_NOTE : null };
}
