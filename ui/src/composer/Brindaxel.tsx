// The BRINDAXEL part of a composer: the verification set-up while the switch is on, and the pane's
// run with its rounds and verification results.
import { useState } from "react";
import { cancelBrindo } from "./store";
import { PHASE_LABELS, roundText, verificationSummary } from "./labels";
import { ACTIVE_PHASES, type BrindoConfig, type BrindoFocus, type BrindoState } from "./types";
import { MAX_ROUNDS, MAX_TIMEOUT_SECS, MIN_TIMEOUT_SECS } from "./validate";

const LAST_CONFIG_KEY = "zolt.brindaxel.lastConfig";
export const DEFAULT_CONFIG: BrindoConfig = { command: "", maxRounds: 2, timeoutSecs: 600, focus: "general" };

// The set-up used last, so the next run in any pane starts from it.
export function loadLastConfig(): BrindoConfig {
  try {
    const saved = JSON.parse(localStorage.getItem(LAST_CONFIG_KEY) ?? "null");
    if (saved && typeof saved === "object") return { ...DEFAULT_CONFIG, ...saved };
  } catch {
    // A damaged entry is forgotten.
  }
  return DEFAULT_CONFIG;
}

export function saveLastConfig(config: BrindoConfig): void {
  try {
    localStorage.setItem(LAST_CONFIG_KEY, JSON.stringify(config));
  } catch {
    // Storage full or off: the set-up is simply not remembered.
  }
}

export function BrindoSetup({ config, onChange }: { config: BrindoConfig; onChange(config: BrindoConfig): void }) {
  const number = (text: string) => (text.trim() === "" ? NaN : Number(text));
  return (
    <div className="zc-brindo-setup" data-brindo-setup>
      <label className="zc-field zc-grow">
        <span>Verify with</span>
        <input
          data-field="verify-command"
          placeholder="a command that passes when the task is done, e.g. npm test"
          value={config.command}
          spellCheck={false}
          onChange={(e) => onChange({ ...config, command: e.target.value })}
        />
      </label>
      <label className="zc-field" title="Correction messages after the first failed verification">
        <span>Rounds</span>
        <input
          data-field="max-rounds"
          type="number"
          min={0}
          max={MAX_ROUNDS}
          value={Number.isFinite(config.maxRounds) ? config.maxRounds : ""}
          onChange={(e) => onChange({ ...config, maxRounds: number(e.target.value) })}
        />
      </label>
      <label className="zc-field" title="Time limit of one verification, in seconds">
        <span>Limit (s)</span>
        <input
          data-field="timeout"
          type="number"
          min={MIN_TIMEOUT_SECS}
          max={MAX_TIMEOUT_SECS}
          value={Number.isFinite(config.timeoutSecs) ? config.timeoutSecs : ""}
          onChange={(e) => onChange({ ...config, timeoutSecs: number(e.target.value) })}
        />
      </label>
      <label className="zc-field">
        <span>Review for</span>
        <select data-field="focus" value={config.focus} onChange={(e) => onChange({ ...config, focus: e.target.value as BrindoFocus })}>
          <option value="general">general</option>
          <option value="security">security</option>
          <option value="performance">performance</option>
        </select>
      </label>
    </div>
  );
}

export function BrindoRun({ target, run }: { target: string; run: BrindoState }) {
  const active = ACTIVE_PHASES.has(run.phase);
  const [busy, setBusy] = useState(false);
  const cancel = async () => {
    setBusy(true);
    await cancelBrindo(target);
    setBusy(false);
  };
  return (
    <div className={`zc-brindo-run phase-${run.phase}`} data-brindo-run data-phase={run.phase} data-round={run.round}>
      <div className="zc-brindo-head">
        <strong>BRINDAXEL</strong>
        <span className={`zc-phase phase-${run.phase}`} data-brindo-phase>
          {PHASE_LABELS[run.phase]}
        </span>
        <span className="zv-muted">{roundText(run)}</span>
        <code className="zc-brindo-command" title={run.config.command}>
          {run.config.command.trim()}
        </code>
        <span className="zv-spacer" />
        {active && (
          <button className="zv-small" data-action="brindo-cancel" disabled={busy} onClick={() => void cancel()}>
            Cancel Run
          </button>
        )}
      </div>
      {run.note && run.phase !== "passed" && (
        <div className="zc-brindo-note" data-brindo-note>
          {run.note}
        </div>
      )}
      {run.verifications.length > 0 && (
        <ol className="zc-verifications" data-list="verifications">
          {run.verifications.map((v, i) => (
            <li key={v.startedMs + ":" + i} data-verification={i} data-passed={v.passed}>
              <details>
                <summary>
                  <span className={v.passed ? "zc-pass" : "zc-fail"}>{v.passed ? "✓" : "✗"}</span> Verification {i + 1}:{" "}
                  {verificationSummary(v, run.config.timeoutSecs)}
                </summary>
                <pre className="zc-output">{v.output || "(no output)"}</pre>
              </details>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
