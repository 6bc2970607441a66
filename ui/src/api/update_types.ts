// The self-updater's status as the back end reports it (update_status, update_check, "update-changed").

export type UpdateStatus =
  | { state: "off"; why: "setting" }
  | { state: "idle" }
  | { state: "checking" }
  | { state: "upToDate"; checkedMs: number }
  | { state: "downloading"; version: string; received: number; total: number | null }
  | { state: "ready"; version: string; notes: string | null }
  | { state: "failed"; message: string };
