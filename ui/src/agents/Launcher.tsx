// The agent launcher overlay: agent slots (engine or teammate, role, continue the last conversation),
// mode, effort, model, the isolation choice and an optional shared objective. Launching hands the
// built requests to launchAgents; the logic lives in launch_requests.
import { useEffect, useMemo, useRef, useState } from "react";
import { Plus, X } from "lucide-react";
import { api } from "../api";
import { useUi } from "../ui/store";
import { firstRoot, useWorkspace } from "../workspace/store";
import { detectEngines, engineColour, installedEngines, useEngines } from "./engines";
import { agentPaneTitles, closeLauncher, defaultAgentView, launchAgents } from "./launch";
import { effortChoices, keptChoice, launchEngines, modeChoices, modelNotes, unavailableNotes, type Choices } from "./launch_choices";
import {
  buildLaunchRequests,
  ISOLATION_LABELS,
  PRESETS,
  ROLE_SUGGESTIONS,
  type AgentSlot,
  type Isolation,
  type Teammate,
} from "./launch_requests";
import "./agents.css";

// As many agents as the largest preset.
const MAX_SLOTS = Math.max(...PRESETS.map((p) => p.count));
const TEAMMATE_PREFIX = "teammate:";

function slotValue(slot: AgentSlot): string {
  return slot.profileId !== null ? `${TEAMMATE_PREFIX}${slot.profileId}` : slot.engine;
}

export function Launcher() {
  const launcher = useUi((s) => s.launcher);
  if (!launcher) return null;
  return (
    <LauncherForm
      key={`${launcher.count}-${launcher.swarm}-${launcher.objective ?? ""}`}
      count={launcher.count}
      swarm={launcher.swarm}
      initialObjective={launcher.objective ?? ""}
    />
  );
}

function LauncherForm({ count, swarm, initialObjective }: { count: number; swarm: boolean; initialObjective: string }) {
  const detected = useEngines((s) => s.list);
  const engines = useMemo(() => installedEngines(detected), [detected]);
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  const [teammates, setTeammates] = useState<Teammate[]>([]);
  const firstEngine = engines[0]?.id ?? "";
  const blank = (): AgentSlot => ({ engine: firstEngine, profileId: null, role: "", resume: false });
  const [slots, setSlots] = useState<AgentSlot[]>(() => Array.from({ length: count }, blank));
  const [mode, setMode] = useState("");
  const [effort, setEffort] = useState("");
  const [model, setModel] = useState("");
  const [isolation, setIsolation] = useState<Isolation>(swarm && hasFolder ? "worktree" : "shared");
  const [objective, setObjective] = useState(initialObjective);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (detected === null) void detectEngines();
    // Teammates come from the roster when the back end has one; otherwise engines only.
    void api.roster.roster_list<Teammate[]>().then(
      (list) => setTeammates(Array.isArray(list) ? list : []),
      () => setTeammates([]),
    );
  }, []);
  // Engines found after the form opened fill the slots that have none yet.
  useEffect(() => {
    if (firstEngine) setSlots((all) => all.map((s) => (s.engine || s.profileId !== null ? s : { ...s, engine: firstEngine })));
  }, [firstEngine]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        closeLauncher();
      }
      // Enter launches, except in the objective's text (a new line there).
      else if (e.key === "Enter" && !(e.target instanceof HTMLTextAreaElement) && !(e.target instanceof HTMLButtonElement)) {
        e.preventDefault();
        void launchRef.current();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const setSlot = (i: number, change: Partial<AgentSlot>) => setSlots((all) => all.map((s, j) => (j === i ? { ...s, ...change } : s)));
  const choose = (i: number, value: string) => {
    if (value.startsWith(TEAMMATE_PREFIX)) {
      const id = Number(value.slice(TEAMMATE_PREFIX.length));
      const mate = teammates.find((t) => t.id === id);
      setSlot(i, { profileId: id, engine: mate?.engine ?? "", role: mate?.role ?? "" });
    } else setSlot(i, { profileId: null, engine: value });
  };
  const usable = slots.filter((s) => s.engine || s.profileId !== null);
  // The modes and efforts offered are those every engine of the launch can take; engines with none
  // of them start with their own defaults, and the form says so.
  const chosen = useMemo(() => launchEngines(slots.map((s) => s.engine), engines), [slots, engines]);
  const modes = useMemo(() => modeChoices(chosen), [chosen]);
  const efforts = useMemo(() => effortChoices(chosen), [chosen]);
  const modelNote = useMemo(() => modelNotes(chosen), [chosen]);
  const modelTaken = chosen.length === 0 || modelNote.length < chosen.length;
  const shownMode = keptChoice(mode, modes);
  const shownEffort = keptChoice(effort, efforts);
  useEffect(() => {
    if (shownMode !== mode) setMode(shownMode);
    if (shownEffort !== effort) setEffort(shownEffort);
  }, [shownMode, shownEffort]);
  const launchRef = useRef<() => Promise<void>>(async () => {});
  const launch = async () => {
    if (!usable.length || busy) return;
    setBusy(true);
    const requests = buildLaunchRequests(
      { slots, mode: shownMode, effort: shownEffort, model: modelTaken ? model : "", isolation, objective },
      engines,
      teammates,
      firstRoot(),
      defaultAgentView,
      agentPaneTitles(),
    );
    closeLauncher();
    await launchAgents(requests, { tidy: requests.length > 1, objective });
  };
  launchRef.current = launch;

  return (
    <div className="modal-backdrop" data-zolt-over-page="" onMouseDown={(e) => e.target === e.currentTarget && closeLauncher()}>
      <div className="modal zv-launcher" role="dialog" aria-modal="true" aria-label="Launch Agents" data-launcher="">
        <h2>{swarm ? "Launch a Team of Agents" : "Launch Agents"}</h2>
        <div className="zv-launcher-presets" role="group" aria-label="Presets">
          {PRESETS.map((p) => (
            <button
              key={p.id}
              className={`btn${slots.length === p.count ? " primary" : ""}`}
              title={p.detail}
              data-preset={p.id}
              onClick={() => setSlots((all) => Array.from({ length: p.count }, (_, i) => all[i] ?? blank()))}
            >
              {`${p.label} (${p.count})`}
            </button>
          ))}
        </div>
        {engines.length === 0 && (
          <p className="modal-message zv-launcher-none">
            {detected === null ? "Looking for agent engines…" : "No agent engine was found on this machine. Install one, then refresh Extensions."}
          </p>
        )}
        <datalist id="zv-role-suggestions">
          {ROLE_SUGGESTIONS.map((r) => (
            <option key={r} value={r} />
          ))}
        </datalist>
        <ol className="zv-launcher-slots">
          {slots.map((slot, i) => (
            <li key={i} className="zv-launcher-slot" data-slot={i}>
              <span className="zv-launcher-dot" style={{ background: engineColour(slot.engine) }} aria-hidden />
              <select autoFocus={i === 0} aria-label={`Agent ${i + 1}`} data-field="engine" value={slotValue(slot)} onChange={(e) => choose(i, e.target.value)}>
                {!slot.engine && slot.profileId === null && <option value="">Choose an agent</option>}
                <optgroup label="Engines">
                  {engines.map((e) => (
                    <option key={e.id} value={e.id}>
                      {e.name}
                    </option>
                  ))}
                </optgroup>
                {teammates.length > 0 && (
                  <optgroup label="Teammates">
                    {teammates.map((t) => (
                      <option key={t.id} value={`${TEAMMATE_PREFIX}${t.id}`}>
                        {t.role ? `${t.name} · ${t.role}` : t.name}
                      </option>
                    ))}
                  </optgroup>
                )}
              </select>
              <input
                className="input"
                aria-label={`Role of agent ${i + 1}`}
                data-field="role"
                list="zv-role-suggestions"
                placeholder="Role"
                value={slot.role}
                onChange={(e) => setSlot(i, { role: e.target.value })}
              />
              <label className="zv-launcher-check" title="Continue the last conversation of this engine in this folder">
                <input
                  type="checkbox"
                  data-field="resume"
                  checked={slot.resume}
                  disabled={engines.find((e) => e.id === slot.engine)?.resumeSupported === false}
                  onChange={(e) => setSlot(i, { resume: e.target.checked })}
                />
                Continue last conversation
              </label>
              <button
                className="icon-btn"
                aria-label={`Remove agent ${i + 1}`}
                title="Remove"
                disabled={slots.length === 1}
                onClick={() => setSlots((all) => all.filter((_, j) => j !== i))}
              >
                <X size={14} />
              </button>
            </li>
          ))}
        </ol>
        <button className="btn" disabled={slots.length >= MAX_SLOTS} onClick={() => setSlots((all) => [...all, blank()])}>
          <Plus size={13} /> Add Agent
        </button>
        <div className="zv-launcher-grid">
          <ChoiceSelect field="mode" label="Mode" value={shownMode} choices={modes} onChange={setMode} />
          <ChoiceSelect field="effort" label="Effort" value={shownEffort} choices={efforts} onChange={setEffort} />
          <label>
            Model
            <input
              className="input"
              data-field="model"
              placeholder="Engine default"
              disabled={!modelTaken}
              value={modelTaken ? model : ""}
              onChange={(e) => setModel(e.target.value)}
            />
          </label>
        </div>
        <LaunchNotes modes={modes} efforts={efforts} models={modelNote} />
        <fieldset className="zv-launcher-isolation">
          <legend>Where the agents work</legend>
          {(["worktree", "shared"] as Isolation[]).map((choice) => (
            <label key={choice} title={choice === "worktree" ? "Each agent gets a copy of the last commit on a branch of its own, collected and integrated in the Review pane" : "All agents change the open folder directly"}>
              <input
                type="radio"
                name="zv-isolation"
                value={choice}
                data-isolation={choice}
                checked={isolation === choice}
                disabled={choice === "worktree" && !hasFolder}
                onChange={() => setIsolation(choice)}
              />
              {ISOLATION_LABELS[choice]}
            </label>
          ))}
        </fieldset>
        <label className="zv-launcher-objective">
          Shared objective (optional)
          <textarea
            className="input"
            data-field="objective"
            rows={3}
            placeholder="Sent first to every agent, with who else is on the team"
            value={objective}
            onChange={(e) => setObjective(e.target.value)}
          />
        </label>
        <div className="modal-buttons">
          <button className="btn" onClick={closeLauncher}>
            Cancel
          </button>
          <button className="btn primary" data-action="launch" disabled={!usable.length || busy} onClick={() => void launch()}>
            {usable.length === 1 ? "Launch Agent" : `Launch ${usable.length} Agents`}
          </button>
        </div>
      </div>
    </div>
  );
}

// A mode or effort menu: "Engine default", then what the engines can take; a choice some engine's
// installed version cannot take is shown, marked and not selectable (its reason is in the notes).
function ChoiceSelect({ field, label, value, choices, onChange }: { field: string; label: string; value: string; choices: Choices; onChange: (v: string) => void }) {
  return (
    <label>
      {label}
      <select data-field={field} value={value} disabled={choices.choices.length === 0} onChange={(e) => onChange(e.target.value)}>
        <option value="">Engine default</option>
        {choices.choices.map((c) => (
          <option key={c.value} value={c.value} disabled={c.unavailable.length > 0} title={c.unavailable.join("\n") || undefined} data-unavailable={c.unavailable.length ? "" : undefined}>
            {c.unavailable.length ? `${c.label} (unavailable)` : c.label}
          </option>
        ))}
      </select>
    </label>
  );
}

// Why some modes or efforts are missing or cannot be chosen, in words, before anything is launched.
function LaunchNotes({ modes, efforts, models }: { modes: Choices; efforts: Choices; models: string[] }) {
  const lines = [
    ...modes.notes,
    ...unavailableNotes(modes),
    ...efforts.notes,
    ...unavailableNotes(efforts, "Effort "),
    ...models,
  ];
  if (!lines.length) return null;
  return (
    <ul className="zv-launcher-notes" data-launch-notes="">
      {lines.map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}
