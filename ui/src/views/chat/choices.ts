// The agent modes and reasoning efforts the chat's pickers offer, apart from the view so that commands
// can offer them without loading it.
export const MODES = [
  { value: "manual", label: "Ask before changes" },
  { value: "editAuto", label: "Accept edits" },
  { value: "plan", label: "Plan" },
  { value: "auto", label: "Auto" },
];
export const EFFORTS = ["low", "medium", "high", "xhigh", "max"];
