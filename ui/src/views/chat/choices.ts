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
}

// What a chat of this engine can be switched to: the modes and efforts of its catalogue record, less
// those its installed version refuses on the chat's own command line. A Codex chat turn sets its
// sandbox through a configuration value, never through the approval and sandbox options the flag
// check weighs for terminals, so its modes all stay; efforts go on both command lines alike. Without a
// detection nothing is ruled out (the back end still checks).
export function chatChoices(agentId: string | null | undefined, engine: EngineCapabilities | undefined): ChatChoices {
  const check = engine?.flagCheck && !engine.flagCheck.error ? engine.flagCheck : null;
  const offered = (args: Record<string, string[]> | null | undefined, value: string) => args === undefined || (!!args && value in args);
  const modes = MODES.filter(
    (m) => offered(engine?.modeArgs, m.value) && (agentId === "codex" || !check?.modesUnavailable?.[m.value]),
  );
  const efforts = EFFORTS.filter((e) => offered(engine?.effortArgs, e) && !check?.effortsUnavailable?.[e]);
  return { modes, efforts };
}
