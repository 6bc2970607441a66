// The teammate editor overlay, shown while the UI store's `teammateEditor` is set: {id: null} makes a
// new teammate, {id} edits that one. Each field's problem shows under it, from the checks while typing
// and from the back end's refusal after Save.

import { useEffect, useMemo, useRef, useState } from "react";
import { errorMessage, invoke } from "../../bridge";
import { notify } from "../../ui/notify";
import { useUi } from "../../ui/store";
import { useWorkspace } from "../../workspace/store";
import {
  checkTeammate,
  EMPTY_FORM,
  fieldOfError,
  folderInWorkspace,
  formOf,
  ROLE_SUGGESTIONS,
  type FieldErrors,
  type TeammateField,
  type TeammateForm,
} from "./model";
import { closeTeammateEditor, deleteTeammate, loadEngines, loadTeam, saveTeammate, useTeam } from "./store";
import "./team.css";

function Field({ label, field, error, children }: { label: string; field: TeammateField; error?: string; children: React.ReactNode }) {
  return (
    <label className="tm-field" data-field={field}>
      <span className="tm-label">{label}</span>
      {children}
      {error && (
        <span className="tm-error" role="alert" data-error-for={field}>
          {error}
        </span>
      )}
    </label>
  );
}

async function pickFolder(roots: string[]): Promise<string | null> {
  let picked: unknown;
  try {
    picked = await invoke("plugin:dialog|open", { options: { title: "Starting folder", directory: true, multiple: false, defaultPath: roots[0] } });
  } catch (error) {
    notify("error", errorMessage(error));
    return null;
  }
  if (typeof picked !== "string" || !picked) return null;
  const relative = folderInWorkspace(roots, picked);
  if (relative === null) notify("error", "The folder must be inside the open workspace.");
  return relative;
}

function Editor({ id }: { id: number | null }) {
  const teammate = useTeam((s) => (id === null ? undefined : s.teammates.find((t) => t.id === id)));
  const loaded = useTeam((s) => s.loaded);
  const engines = useTeam((s) => s.engines);
  const roots = useWorkspace((s) => s.roots);
  const [form, setForm] = useState<TeammateForm>(EMPTY_FORM);
  const [touched, setTouched] = useState<Set<TeammateField>>(new Set());
  const [refusal, setRefusal] = useState<{ field: TeammateField | null; message: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const first = useRef<HTMLInputElement>(null);

  useEffect(() => {
    void loadEngines();
    if (!loaded) void loadTeam();
  }, []);
  // Fill the form once: from the teammate when editing, else with the first installed engine.
  const filled = useRef(false);
  useEffect(() => {
    if (filled.current) return;
    if (id !== null && teammate) {
      setForm(formOf(teammate));
      filled.current = true;
    } else if (id === null && engines) {
      setForm({ ...EMPTY_FORM, engine: engines.find((e) => e.installed)?.id ?? engines[0]?.id ?? "" });
      filled.current = true;
    }
  }, [id, teammate, engines]);
  useEffect(() => first.current?.focus(), []);

  const engineList = engines ?? [];
  const problems: FieldErrors = useMemo(() => checkTeammate(form, engineList), [form, engineList]);
  const shown = (field: TeammateField): string | undefined => {
    if (refusal && refusal.field === field) return refusal.message;
    return touched.has(field) ? problems[field] : undefined;
  };
  const set = (field: TeammateField) => (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement>) => {
    setForm((f) => ({ ...f, [field]: e.target.value }));
    setTouched((t) => new Set(t).add(field));
    if (refusal?.field === field || refusal?.field === null) setRefusal(null);
  };

  const save = async () => {
    setTouched(new Set(Object.keys(form) as TeammateField[]));
    // The engine list may not have arrived; then the back end alone checks the engine.
    const blocking = Object.entries(problems).filter(([field]) => field !== "engine" || engines !== null);
    if (blocking.length) return;
    setBusy(true);
    try {
      const saved = await saveTeammate(id, form);
      notify("success", id === null ? `Teammate ${saved.name} added` : `Teammate ${saved.name} saved`);
      closeTeammateEditor();
    } catch (error) {
      const message = errorMessage(error);
      setRefusal({ field: fieldOfError(message), message });
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (id === null) return;
    if (await deleteTeammate({ id, name: teammate?.name ?? form.name })) closeTeammateEditor();
  };

  const missing = id !== null && loaded && !teammate;
  const engineKnown = engineList.some((e) => e.id === form.engine);
  return (
    <div
      className="tm-editor"
      role="dialog"
      aria-modal="true"
      aria-labelledby="tm-editor-title"
      data-teammate-editor={id ?? "new"}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          closeTeammateEditor();
        }
        if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) void save();
      }}
    >
      <h2 id="tm-editor-title">{id === null ? "New Teammate" : `Edit Teammate${teammate ? `: ${teammate.name}` : ""}`}</h2>
      {missing ? (
        <p className="tm-error">This teammate no longer exists.</p>
      ) : (
        <form
          className="tm-form"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Field label="Name" field="name" error={shown("name")}>
            <input ref={first} className="input" name="name" value={form.name} onChange={set("name")} placeholder="e.g. Reviewer" aria-invalid={!!shown("name")} />
          </Field>
          <Field label="Role" field="role" error={shown("role")}>
            <input className="input" name="role" list="tm-role-suggestions" value={form.role} onChange={set("role")} placeholder="What this teammate does" aria-invalid={!!shown("role")} />
            <datalist id="tm-role-suggestions">
              {ROLE_SUGGESTIONS.map((r) => (
                <option key={r} value={r} />
              ))}
            </datalist>
          </Field>
          <Field label="Engine" field="engine" error={shown("engine")}>
            <select className="input" name="engine" value={form.engine} onChange={set("engine")} aria-invalid={!!shown("engine")}>
              {engines === null && <option value={form.engine}>{form.engine || "Detecting engines…"}</option>}
              {engines !== null && !engineKnown && <option value={form.engine}>{form.engine || "Choose an engine"}</option>}
              {engineList.map((e) => (
                <option key={e.id} value={e.id}>
                  {e.installed ? e.name : `${e.name} (not installed)`}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Brief" field="brief" error={shown("brief")}>
            <textarea className="input" name="brief" rows={5} value={form.brief} onChange={set("brief")} placeholder="Standing instructions given at every launch" aria-invalid={!!shown("brief")} />
          </Field>
          <Field label="Starting folder" field="folder" error={shown("folder")}>
            <span className="tm-row">
              <input className="input" name="folder" value={form.folder} onChange={set("folder")} placeholder="The workspace root" aria-invalid={!!shown("folder")} />
              <button
                type="button"
                className="btn"
                disabled={!roots.length}
                title={roots.length ? "Pick a folder inside the workspace" : "Open a folder first"}
                onClick={async () => {
                  const relative = await pickFolder(roots);
                  if (relative !== null) {
                    setForm((f) => ({ ...f, folder: relative }));
                    setTouched((t) => new Set(t).add("folder"));
                  }
                }}
              >
                Browse…
              </button>
            </span>
          </Field>
          <Field label="Model" field="model" error={shown("model")}>
            <input className="input" name="model" value={form.model} onChange={set("model")} placeholder="The engine's default" aria-invalid={!!shown("model")} />
          </Field>
          {refusal && refusal.field === null && (
            <p className="tm-error" role="alert" data-error-for="form">
              {refusal.message}
            </p>
          )}
          <div className="modal-buttons">
            {id !== null && (
              <button type="button" className="btn danger tm-delete" onClick={() => void remove()}>
                Delete
              </button>
            )}
            <span className="tm-spacer" />
            <button type="button" className="btn" onClick={closeTeammateEditor}>
              Cancel
            </button>
            <button type="submit" className="btn primary" disabled={busy}>
              {id === null ? "Create" : "Save"}
            </button>
          </div>
        </form>
      )}
    </div>
  );
}

export function TeammateEditorHost() {
  const editor = useUi((s) => s.teammateEditor);
  if (!editor) return null;
  return (
    <div className="modal-backdrop tm-backdrop" data-zolt-over-page="">
      {/* A new key per teammate so switching from one to another starts a fresh form. */}
      <Editor key={editor.id ?? "new"} id={editor.id} />
    </div>
  );
}
