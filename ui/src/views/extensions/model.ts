// How the Extensions view reads one detected agent engine: installed or not, version, sign-in state.

export type AuthState = "found" | "notFound" | "unknown";

// The fields of an engine's detection record that the view shows (the record holds more).
export interface AgentDetection {
  id: string;
  name: string;
  vendor: string;
  path: string | null;
  version: string | null;
  versionError: string | null;
  auth: AuthState;
  authDetail: string | null;
  installHint: string;
}

export interface EngineRow {
  id: string;
  name: string;
  vendor: string;
  installed: boolean;
  installText: string;
  versionText: string;
  signInText: string;
  signInTone: "ok" | "warn" | "off";
  detail: string;
}

export function engineRow(engine: AgentDetection): EngineRow {
  const installed = engine.path !== null;
  const versionText = !installed
    ? ""
    : engine.version ?? (engine.versionError ? `version unknown: ${engine.versionError}` : "version unknown");
  let signInText = "Sign-in unknown";
  let signInTone: EngineRow["signInTone"] = "off";
  if (engine.auth === "found") {
    signInText = "Signed in";
    signInTone = "ok";
  } else if (engine.auth === "notFound") {
    signInText = "Not signed in";
    signInTone = "warn";
  }
  return {
    id: engine.id,
    name: engine.name,
    vendor: engine.vendor,
    installed,
    installText: installed ? "Installed" : "Not installed",
    versionText,
    signInText,
    signInTone,
    detail: installed ? (engine.authDetail ?? engine.path ?? "") : engine.installHint,
  };
}

// Installed engines first, each part in the order detection gave.
export function engineRows(engines: AgentDetection[]): EngineRow[] {
  const rows = engines.map(engineRow);
  return [...rows.filter((row) => row.installed), ...rows.filter((row) => !row.installed)];
}
