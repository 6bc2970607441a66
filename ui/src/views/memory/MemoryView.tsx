// The Memory side-bar view: the notes of this folder, of each teammate and of each mission, each
// switchable on and off, editable and deletable; a form to add one; and a preview of the memory text
// a newly launched agent receives.

import { useEffect, useState } from "react";
import { Pencil, Plus, RefreshCw, Trash2 } from "lucide-react";
import { errorMessage } from "../../bridge";
import type { SideViewProps } from "../../layout/registry";
import { useWorkspace } from "../../workspace/store";
import { loadTeam, useTeam } from "../team/store";
import "../team/team.css";
import { entryUsed, groupEntries, KINDS, kindLabel, memoryTextProblem, previewSummary, type MemoryEntry, type MemoryKind } from "./model";
import { addMemory, deleteMemory, loadMemory, setMemoryDisabled, setAdding, setPreviewTeammate, updateMemory, useMemory } from "./store";

function KindSelect({ value, onChange }: { value: MemoryKind; onChange(kind: MemoryKind): void }) {
  return (
    <select className="input" name="kind" aria-label="Kind" value={value} onChange={(e) => onChange(e.target.value as MemoryKind)}>
      {KINDS.map((k) => (
        <option key={k.id} value={k.id}>
          {k.label}
        </option>
      ))}
    </select>
  );
}

// The note's text with its kind, and the problem with the text under it: the check's once the user
// typed, the back end's after a refused save.
function NoteFields({
  kind,
  text,
  setKind,
  setText,
  problem,
}: {
  kind: MemoryKind;
  text: string;
  setKind(k: MemoryKind): void;
  setText(t: string): void;
  problem: string | null;
}) {
  return (
    <>
      <textarea className="input" name="text" rows={3} value={text} onChange={(e) => setText(e.target.value)} placeholder="What agents should know" aria-invalid={!!problem} />
      {problem && (
        <p className="tm-error" role="alert" data-error-for="text">
          {problem}
        </p>
      )}
      <KindSelect value={kind} onChange={setKind} />
    </>
  );
}

function useNoteForm(initialKind: MemoryKind, initialText: string) {
  const [kind, setKind] = useState<MemoryKind>(initialKind);
  const [text, setTextRaw] = useState(initialText);
  const [touched, setTouched] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const setText = (t: string) => {
    setTextRaw(t);
    setTouched(true);
    setRefusal(null);
  };
  const problem = refusal ?? (touched ? memoryTextProblem(text) : null);
  const submit = async (save: () => Promise<void>): Promise<boolean> => {
    setTouched(true);
    if (memoryTextProblem(text)) return false;
    try {
      await save();
      return true;
    } catch (error) {
      setRefusal(errorMessage(error));
      return false;
    }
  };
  const reset = () => {
    setTextRaw("");
    setTouched(false);
    setRefusal(null);
  };
  return { kind, setKind, text, setText, problem, submit, reset };
}

function AddForm({ onDone }: { onDone(): void }) {
  const folder = useMemory((s) => s.listing?.folder ?? null);
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  const teammates = useTeam((s) => s.teammates);
  const [chosen, setTarget] = useState<string>("");
  // Until the user chooses, the note goes to the folder, or to the first teammate without one.
  const valid = (t: string) => (t === "workspace" ? hasFolder : teammates.some((m) => `agent:${m.id}` === t));
  const target = valid(chosen) ? chosen : hasFolder ? "workspace" : teammates[0] ? `agent:${teammates[0].id}` : "";
  const form = useNoteForm("note", "");
  const save = async () => {
    const ok = await form.submit(() =>
      target === "workspace" ? addMemory("workspace", null, form.kind, form.text) : addMemory("agent", target.slice("agent:".length), form.kind, form.text),
    );
    if (ok) {
      form.reset();
      onDone();
    }
  };
  return (
    <form
      className="mm-form"
      data-memory-form="add"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <select className="input" name="target" aria-label="Note for" value={target} onChange={(e) => setTarget(e.target.value)}>
        {!target && <option value="">Open a folder or add a teammate first</option>}
        <option value="workspace" disabled={!hasFolder}>
          {folder ? `This folder (${folder})` : "This folder"}
        </option>
        {teammates.map((t) => (
          <option key={t.id} value={`agent:${t.id}`}>{`Teammate: ${t.name}`}</option>
        ))}
      </select>
      <NoteFields kind={form.kind} text={form.text} setKind={form.setKind} setText={form.setText} problem={form.problem} />
      <div className="mm-form-row">
        <span className="tm-spacer" />
        <button type="button" className="btn" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" className="btn primary" disabled={!target}>
          Add Note
        </button>
      </div>
    </form>
  );
}

function EditForm({ entry, onDone }: { entry: MemoryEntry; onDone(): void }) {
  const form = useNoteForm(entry.kind, entry.text);
  return (
    <form
      className="mm-form"
      data-memory-form="edit"
      onSubmit={async (e) => {
        e.preventDefault();
        if (await form.submit(() => updateMemory(entry.id, form.kind, form.text))) onDone();
      }}
    >
      <NoteFields kind={form.kind} text={form.text} setKind={form.setKind} setText={form.setText} problem={form.problem} />
      <div className="mm-form-row">
        <span className="tm-spacer" />
        <button type="button" className="btn" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" className="btn primary">
          Save
        </button>
      </div>
    </form>
  );
}

function Entry({ entry, used }: { entry: MemoryEntry; used: boolean }) {
  const [editing, setEditing] = useState(false);
  if (editing) return <EditForm entry={entry} onDone={() => setEditing(false)} />;
  const who = entry.source === "user" ? "" : ` · written by ${entry.source}`;
  return (
    <li className={`mm-entry${entry.disabled ? " disabled" : ""}`} data-memory={entry.id} data-used={used ? "1" : "0"}>
      <input
        type="checkbox"
        checked={!entry.disabled}
        aria-label={entry.disabled ? "Give this note to agents" : "Stop giving this note to agents"}
        title={entry.disabled ? "Off: agents do not get this note" : "On: agents get this note"}
        onChange={(e) => void setMemoryDisabled(entry.id, !e.target.checked)}
      />
      <span className={`mm-kind ${entry.kind}`} title={`${kindLabel(entry.kind)}${who}`}>
        {kindLabel(entry.kind)}
      </span>
      <span className="mm-text">{entry.text}</span>
      <button className="zv-icon" aria-label="Edit" title="Edit" onClick={() => setEditing(true)}>
        <Pencil size={13} />
      </button>
      <button className="zv-icon" aria-label="Delete" title="Delete" onClick={() => void deleteMemory(entry.id)}>
        <Trash2 size={13} />
      </button>
    </li>
  );
}

function Preview() {
  const preview = useMemory((s) => s.preview);
  const profileId = useMemory((s) => s.previewProfileId);
  const teammates = useTeam((s) => s.teammates);
  return (
    <section className="mm-preview" aria-label="What new agents receive" data-memory-preview="">
      <div className="zv-view-title">What a new agent receives</div>
      <select
        className="input"
        name="previewTeammate"
        aria-label="Preview for"
        value={profileId ?? ""}
        onChange={(e) => setPreviewTeammate(e.target.value ? Number(e.target.value) : null)}
      >
        <option value="">An agent without a teammate</option>
        {teammates.map((t) => (
          <option key={t.id} value={t.id}>{`Teammate: ${t.name}`}</option>
        ))}
      </select>
      {preview && <div className="tm-meta" data-preview-summary="">{previewSummary(preview)}</div>}
      {preview?.text && <pre data-preview-text="">{preview.text}</pre>}
    </section>
  );
}

export function MemoryView({ visible }: SideViewProps) {
  const listing = useMemory((s) => s.listing);
  const preview = useMemory((s) => s.preview);
  const error = useMemory((s) => s.error);
  const teammates = useTeam((s) => s.teammates);
  const adding = useMemory((s) => s.adding);
  useEffect(() => {
    if (!visible) return;
    void loadTeam();
    void loadMemory();
  }, [visible]);
  const names = new Map(teammates.map((t) => [String(t.id), t.name]));
  const objectives = useMemory((s) => s.missionObjectives);
  const groups = listing ? groupEntries(listing, names, new Map(Object.entries(objectives))) : [];
  return (
    <div className="mm-view" data-view="memory">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Memory</span>
        <span className="zv-spacer" />
        <button className="zv-icon" aria-label="Add Note" title="Add a note…" onClick={() => setAdding(true)}>
          <Plus size={16} />
        </button>
        <button className="zv-icon" aria-label="Refresh" title="Refresh" onClick={() => void loadMemory()}>
          <RefreshCw size={14} />
        </button>
      </div>
      {adding && <AddForm onDone={() => setAdding(false)} />}
      {error && <p className="zv-pad zv-error">{`Could not read the memory: ${error}`}</p>}
      <div className="mm-body">
        {listing && !groups.length && !adding && (
          <p className="zv-pad zv-muted">No memory notes yet. Notes are standing instructions that the agents ZOLTMIRVA launches receive.</p>
        )}
        {groups.map((g) => (
          <div key={g.key} className="mm-group" data-memory-group={g.key}>
            <div
              className={`mm-group-head${g.scope === "mission" ? " mm-mission-head" : ""}`}
              title={g.scope === "workspace" ? g.scopeId : g.scope === "mission" ? (objectives[g.scopeId] ?? g.scopeId) : undefined}
            >
              {g.title}
              <span className="zv-badge">{g.entries.length}</span>
            </div>
            <ul className="zv-list">
              {g.entries.map((e) => (
                <Entry key={e.id} entry={e} used={entryUsed(preview, e.id)} />
              ))}
            </ul>
          </div>
        ))}
      </div>
      <Preview />
    </div>
  );
}
