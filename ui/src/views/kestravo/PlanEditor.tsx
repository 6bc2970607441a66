// Editing a plan that waits for approval: each task's key, title, instructions, paths and the tasks
// it needs, with the graph drawn from the draft as it is typed. Saving sends the whole plan.

import { useMemo, useState } from "react";
import { Plus, Trash2 } from "lucide-react";
import { PlanGraph } from "./PlanGraph";
import { checkDraft, freshKey, layoutGraph, LIMITS, normalizeKey, type DraftTask } from "./model";
import type { PlannedTask } from "./types";

export function PlanEditor({
  initial,
  onSave,
  onCancel,
}: {
  initial: DraftTask[];
  onSave: (plan: PlannedTask[]) => Promise<boolean>;
  onCancel: () => void;
}) {
  const [draft, setDraft] = useState<DraftTask[]>(initial);
  const [busy, setBusy] = useState(false);
  const [tried, setTried] = useState(false);
  const check = useMemo(() => checkDraft(draft), [draft]);

  // The preview draws what the keys and dependencies say now, even while the plan is not valid.
  const layout = useMemo(() => {
    const keys = draft.map((t, i) => normalizeKey(t.key) || `t${i + 1}`);
    const links = draft.flatMap((t, i) =>
      t.dependsOn
        .split(/[,\n]/)
        .map(normalizeKey)
        .filter(Boolean)
        .map((dep) => ({ from: dep, to: keys[i] })),
    );
    return { keys, graph: layoutGraph(keys.map((id, position) => ({ id, position })), links) };
  }, [draft]);

  const change = (index: number, field: keyof DraftTask, value: string) => setDraft((d) => d.map((t, i) => (i === index ? { ...t, [field]: value } : t)));

  const save = async () => {
    setTried(true);
    if (!check.plan || busy) return;
    setBusy(true);
    try {
      await onSave(check.plan);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="kv-editor" data-plan-editor="">
      <PlanGraph
        layout={layout.graph}
        boxes={draft.map((t, i) => ({ id: layout.keys[i], key: layout.keys[i], title: t.title.trim(), facts: [] }))}
      />
      <ol className="kv-editor-tasks">
        {draft.map((task, i) => (
          <li key={i} className="kv-editor-task" data-edit-task={i}>
            <div className="kv-editor-row">
              <input className="input kv-editor-key" aria-label="Key" value={task.key} onChange={(e) => change(i, "key", e.target.value)} maxLength={LIMITS.key * 2} />
              <input className="input kv-editor-title" aria-label="Title" placeholder="Title" value={task.title} onChange={(e) => change(i, "title", e.target.value)} />
              <button type="button" className="zv-icon" aria-label="Remove task" title="Remove task" onClick={() => setDraft((d) => d.filter((_, j) => j !== i))}>
                <Trash2 size={14} />
              </button>
            </div>
            <textarea className="input" aria-label="Instructions" rows={3} placeholder="What the worker is to do" value={task.detail} onChange={(e) => change(i, "detail", e.target.value)} />
            <div className="kv-editor-row">
              <input className="input" aria-label="Depends on" placeholder="Depends on (keys, comma separated)" value={task.dependsOn} onChange={(e) => change(i, "dependsOn", e.target.value)} />
              <input className="input" aria-label="Paths" placeholder="Paths it changes (comma separated)" value={task.scope.split("\n").join(", ")} onChange={(e) => change(i, "scope", e.target.value)} />
            </div>
            {check.taskErrors[i] && (
              <span className="kv-field-error" role="alert">
                {check.taskErrors[i]}
              </span>
            )}
          </li>
        ))}
      </ol>
      {(tried || draft.length > 0) && check.error && (
        <p className="kv-note kv-note-error" role="alert" data-error-for="plan">
          {check.error}
        </p>
      )}
      <div className="kv-form-buttons">
        <button
          type="button"
          className="btn"
          disabled={draft.length >= LIMITS.tasks}
          onClick={() => setDraft((d) => [...d, { key: freshKey(d), title: "", detail: "", scope: "", dependsOn: "" }])}
        >
          <Plus size={14} /> Add Task
        </button>
        <span className="kv-spacer" />
        <button type="button" className="btn" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="btn primary" disabled={busy || !check.plan} onClick={() => void save()} data-action="save-plan">
          Save Plan
        </button>
      </div>
    </div>
  );
}
