// The new-mission form: the objective, who plans and who works, how many tasks run at once, the
// correction rounds and the verification command. Checked here as the back end checks it; the back
// end's own refusal (trust, no repository, uncommitted changes) shows under the form.

import { useEffect, useRef, useState } from "react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { detectEngines, useEngines } from "../../agents/engines";
import { useWorkspace } from "../../workspace/store";
import { checkMissionForm, DEFAULT_FORM, isUncommittedCreateRefusal, LIMITS, MODE_LABELS, PLANNERS, type FormErrors, type MissionForm } from "./model";
import { loadList } from "./store";
import type { KestravoMission } from "./types";

const ENGINE_NAMES: Record<string, string> = { claude: "Claude Code", codex: "Codex" };

// The last settings stay for the next mission of this page (not the objective).
let remembered: MissionForm = { ...DEFAULT_FORM };

function Field({ label, field, error, children, hint }: { label: string; field: string; error?: string; hint?: string; children: React.ReactNode }) {
  return (
    <label className="kv-field" data-field={field}>
      <span className="kv-label">{label}</span>
      {children}
      {hint && !error && <span className="kv-hint">{hint}</span>}
      {error && (
        <span className="kv-field-error" role="alert" data-error-for={field}>
          {error}
        </span>
      )}
    </label>
  );
}

export function NewMissionForm({ onCreated }: { onCreated: (mission: KestravoMission) => void }) {
  const roots = useWorkspace((s) => s.roots);
  const trust = useWorkspace((s) => s.trust);
  const engines = useEngines((s) => s.list);
  const [form, setForm] = useState<MissionForm>({ ...remembered, objective: "" });
  const [errors, setErrors] = useState<FormErrors>({});
  const [refusal, setRefusal] = useState<{ text: string; uncommitted: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const first = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    void detectEngines();
    first.current?.focus();
  }, []);

  const set =
    <K extends keyof MissionForm>(key: K) =>
    (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement>) => {
      const value = (e.target instanceof HTMLInputElement && e.target.type === "checkbox" ? e.target.checked : e.target.value) as MissionForm[K];
      setForm((f) => ({ ...f, [key]: value }));
      // A field's message goes once the field changes; the others stay until the next try.
      setErrors((old) => {
        const next = { ...old };
        delete next[key];
        return next;
      });
    };

  const submit = async () => {
    if (busy) return;
    const { config, errors: found } = checkMissionForm(form);
    setErrors(found);
    setRefusal(null);
    if (!config) return;
    setBusy(true);
    try {
      const mission = await api.kestravo.kestravo_create<KestravoMission>({ config });
      remembered = { ...form, objective: "" };
      void loadList();
      onCreated(mission);
    } catch (error) {
      setRefusal({ text: errorMessage(error), uncommitted: isUncommittedCreateRefusal(error) });
    } finally {
      setBusy(false);
    }
  };

  if (!roots.length) return <div className="kv-message">Open a folder to start a KESTRAVO mission in it.</div>;

  const engineOption = (id: string) => {
    const found = engines?.find((e) => e.id === id);
    const missing = engines !== null && (!found || found.path === null);
    return (
      <option key={id} value={id}>
        {`${ENGINE_NAMES[id]}${missing ? " (not installed)" : ""}`}
      </option>
    );
  };

  return (
    <form
      className="kv-form"
      data-kestravo-form=""
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          void submit();
        }
      }}
    >
      <h2 className="kv-form-title">New Mission</h2>
      <p className="kv-muted">
        A planner agent reads the repository and splits the objective into tasks; after you approve the plan, worker agents carry the tasks out, each in a git
        worktree of its own. Verified work is merged into a review branch, and a report says what got in.
      </p>
      {trust !== "trusted" && (
        <p className="kv-note kv-note-warn">The agents of a mission run without their own folder trust prompt, so a mission needs a folder you trust.</p>
      )}
      <Field label="Objective" field="objective" error={errors.objective} hint={`What the mission should achieve, up to ${LIMITS.objective} characters.`}>
        <textarea ref={first} className="input" name="objective" rows={5} value={form.objective} onChange={set("objective")} aria-invalid={!!errors.objective} placeholder="For example: add a settings page with a dark theme switch" />
      </Field>
      <div className="kv-form-row">
        <Field label="Planner" field="planner" error={errors.planner}>
          <select className="input" name="planner" value={form.planner} onChange={set("planner")} aria-invalid={!!errors.planner}>
            {PLANNERS.map(engineOption)}
          </select>
        </Field>
        <Field label="Workers" field="worker" error={errors.worker}>
          <select className="input" name="worker" value={form.worker} onChange={set("worker")} aria-invalid={!!errors.worker}>
            {PLANNERS.map(engineOption)}
          </select>
        </Field>
        <Field label="Workers' mode" field="mode" error={errors.mode}>
          <select className="input" name="mode" value={form.mode} onChange={set("mode")} aria-invalid={!!errors.mode}>
            {Object.entries(MODE_LABELS).map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <div className="kv-form-row">
        <Field label="Tasks at the same time" field="maxParallel" error={errors.maxParallel}>
          <input className="input" name="maxParallel" type="number" min={1} max={LIMITS.maxParallel} value={form.maxParallel} onChange={set("maxParallel")} aria-invalid={!!errors.maxParallel} />
        </Field>
        <Field label="Correction rounds per task" field="maxRounds" error={errors.maxRounds}>
          <input className="input" name="maxRounds" type="number" min={0} max={LIMITS.maxRounds} value={form.maxRounds} onChange={set("maxRounds")} aria-invalid={!!errors.maxRounds} />
        </Field>
      </div>
      <Field label="Verification command" field="verifyCommand" error={errors.verifyCommand} hint="One shell line run in each task's worktree, for example make test. Empty: work is collected without verification.">
        <input className="input" name="verifyCommand" value={form.verifyCommand} onChange={set("verifyCommand")} aria-invalid={!!errors.verifyCommand} placeholder="make test" />
      </Field>
      <Field label="Verification time limit (seconds)" field="verifyTimeoutSecs" error={errors.verifyTimeoutSecs}>
        <input className="input" name="verifyTimeoutSecs" type="number" min={LIMITS.timeoutMin} max={LIMITS.timeoutMax} value={form.verifyTimeoutSecs} onChange={set("verifyTimeoutSecs")} aria-invalid={!!errors.verifyTimeoutSecs} />
      </Field>
      <label className="kv-check" data-field="allowUncommitted">
        <input type="checkbox" name="allowUncommitted" checked={form.allowUncommitted} onChange={set("allowUncommitted")} />
        Start even with uncommitted changes (worktrees start from the last commit; your changes stay in your checkout)
      </label>
      {refusal && (
        <p className="kv-note kv-note-error" role="alert" data-error-for="form">
          {refusal.text}
          {refusal.uncommitted && !form.allowUncommitted ? " Tick “Start even with uncommitted changes” to go on." : ""}
        </p>
      )}
      <div className="kv-form-buttons">
        <button type="submit" className="btn primary" disabled={busy} data-action="create-mission">
          {busy ? "Starting…" : "Start Planning"}
        </button>
      </div>
    </form>
  );
}
