// The chat's message box: Enter sends and Shift+Enter starts a new line; files come by the paper-clip
// menu (recent files of the user's folders, or a file dialog), by pasting and by dropping; the agent's
// model, reasoning effort and mode are chosen under it, with interrupt and stop.

import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from "react";
import { FileText, Image as ImageIcon, Paperclip, Send, Square, StopCircle, X } from "lucide-react";
import { api, type RecentFile } from "../../api";
import { errorMessage, invoke } from "../../bridge";
import { notify } from "../../ui/notify";
import {
  attachmentId,
  attachmentLabel,
  base64OfBytes,
  formatSize,
  LONG_PASTE_CHARS,
  MAX_IMAGES,
  outgoingMessage,
  pastedTextFile,
  pastedTextName,
  takesInline,
  type Attachment,
} from "./attachments";
import type { ChatImage } from "./session";

import { EFFORTS, MODES } from "./choices";
import { appendToMessage } from "../../agents/append_text";

export { EFFORTS, MODES };

export interface ComposerHandle {
  addFiles(files: File[]): void;
  focus(): void;
  // What spoken commands need: whether anything is typed, sending it, and emptying the box.
  hasText(): boolean;
  submit(): Promise<boolean>;
  clear(): boolean;
  // Attaches a file of the machine by its path; false when it could not (the user was told why).
  attachPath(path: string): Promise<boolean>;
  // Adds text at the end of the message and gives the box the keyboard.
  insertText(text: string): void;
  // Empties the box and answers what it held, for the pane's queue to take (attachments stay).
  takeText(): string;
  // Puts a text back that the queue refused, unless the user has started a new one.
  restoreText(text: string): void;
}

export interface ComposerProps {
  // Sends the message; answers whether it was taken.
  send(text: string, images: ChatImage[], documents: string[], shown: string[]): Promise<boolean>;
  working: boolean;
  running: boolean;
  canControl: boolean;
  interrupt(): void;
  stop(): void;
  model: string;
  models: { value: string; label: string }[];
  setModel(model: string | null): void;
  effort: string;
  setEffort(effort: string | null): void;
  mode: string;
  setMode(mode: string | null): void;
  // What the engine can be switched to; an empty list hides its picker.
  modes: { value: string; label: string }[];
  // Said on the mode picker where the program cannot do what a label promises.
  modeNote?: string | null;
  efforts: string[];
}

// The offered choices, and the current value among them even where it can no longer be chosen, so the
// picker still shows what the agent runs with.
function withCurrent(choices: { value: string; label: string }[], current: string): { value: string; label: string; disabled?: boolean }[] {
  if (!current || choices.some((c) => c.value === current)) return choices;
  return [...choices, { value: current, label: current, disabled: true }];
}

function age(ms: number): string {
  const s = Math.max(0, (Date.now() - ms) / 1000);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  return `${Math.floor(s / 86400)} d ago`;
}

export const Composer = forwardRef<ComposerHandle, ComposerProps>(function Composer(props, ref) {
  const [text, setText] = useState("");
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const [busy, setBusy] = useState(0);
  const [menu, setMenu] = useState<RecentFile[] | "loading" | null>(null);
  const [modelText, setModelText] = useState(props.model);
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => setModelText(props.model), [props.model]);

  const add = (a: Attachment) =>
    setAttachments((list) => {
      if (a.kind === "image" && list.filter((x) => x.kind === "image").length >= MAX_IMAGES) {
        notify("warning", `A message takes at most ${MAX_IMAGES} images.`);
        return list;
      }
      return [...list, a];
    });

  const track = async (work: () => Promise<void>) => {
    setBusy((b) => b + 1);
    try {
      await work();
    } finally {
      setBusy((b) => b - 1);
    }
  };

  const addFile = useCallback(async (file: File) => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const name = file.name || (file.type.startsWith("image/") ? `pasted.${file.type.slice(6)}` : "pasted-file");
    if (takesInline(file.type, bytes.length)) {
      add({ kind: "image", id: attachmentId(), name, mediaType: file.type, data: base64OfBytes(bytes), size: bytes.length });
      return;
    }
    try {
      const stored = await api.chatFiles.chat_file_put(bytes, name);
      add({ kind: "file", id: attachmentId(), file: stored });
    } catch (error) {
      notify("error", `Could not attach ${name}: ${errorMessage(error)}`);
    }
  }, []);

  const addPath = async (path: string): Promise<boolean> => {
    try {
      const file = await api.chatFiles.chat_file_from_path({ path });
      add({ kind: "file", id: attachmentId(), file });
      return true;
    } catch (error) {
      notify("error", `Could not attach ${path}: ${errorMessage(error)}`);
      return false;
    }
  };

  useImperativeHandle(ref, () => ({
    addFiles: (files) => void track(async () => {
      for (const f of files) await addFile(f);
    }),
    focus: () => box.current?.focus(),
    hasText: () => text.trim() !== "" || attachments.length > 0,
    submit,
    clear: () => {
      if (!text && !attachments.length) return false;
      setText("");
      setAttachments([]);
      return true;
    },
    insertText: (added) => {
      setText((now) => appendToMessage(now, added));
      box.current?.focus();
    },
    takeText: () => {
      const taken = text;
      setText("");
      return taken;
    },
    restoreText: (back) => setText((now) => (now === "" ? back : now)),
    attachPath: async (path) => {
      let ok = false;
      await track(async () => {
        ok = await addPath(path);
      });
      return ok;
    },
  }));

  async function submit(): Promise<boolean> {
    if (busy) return false;
    const out = outgoingMessage(text, attachments);
    if (!out.text) return false;
    const shown = attachments.map(attachmentLabel);
    const before = { text, attachments };
    setText("");
    setAttachments([]);
    const ok = await props.send(out.text, out.images, out.documents, shown);
    // Nothing typed is lost: a message that could not be sent comes back into the box.
    if (!ok) {
      setText((t) => (t ? t : before.text));
      setAttachments((a) => (a.length ? a : before.attachments));
    }
    return ok;
  }

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void submit();
    }
  };

  const onPaste = (e: React.ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...e.clipboardData.files];
    if (files.length) {
      e.preventDefault();
      void track(async () => {
        for (const f of files) await addFile(f);
      });
      return;
    }
    const pasted = e.clipboardData.getData("text/plain");
    if (pasted.length <= LONG_PASTE_CHARS) return;
    // Long text goes into a file of its own that the agent reads, and the message stays readable.
    e.preventDefault();
    void track(async () => {
      const name = pastedTextName(new Date());
      try {
        const path = await api.chatFiles.chat_file_save_text({ name, text: pasted });
        add({ kind: "file", id: attachmentId(), file: pastedTextFile(path, name, pasted) });
      } catch (error) {
        notify("error", `Could not keep the pasted text as a file: ${errorMessage(error)}`);
      }
    });
  };

  const openMenu = async () => {
    if (menu) {
      setMenu(null);
      return;
    }
    setMenu("loading");
    try {
      const list = await api.chatFiles.chat_recent_files({ limit: 30 });
      setMenu(Array.isArray(list) ? list : []);
    } catch {
      setMenu([]);
    }
  };

  const chooseFiles = async () => {
    setMenu(null);
    let picked: unknown;
    try {
      picked = await invoke("plugin:dialog|open", { options: { title: "Attach Files", directory: false, multiple: true } });
    } catch (error) {
      notify("error", `Could not open the file dialog: ${errorMessage(error)}`);
      return;
    }
    const paths = Array.isArray(picked) ? picked : typeof picked === "string" ? [picked] : [];
    void track(async () => {
      for (const p of paths) if (typeof p === "string") await addPath(p);
    });
  };

  const commitModel = () => {
    const value = modelText.trim();
    if (value === props.model) return;
    props.setModel(value || null);
  };

  return (
    <div className="zv-chat-composer" data-chat-composer="">
      {attachments.length > 0 && (
        <div className="zv-chat-attachments" data-chat-attachments="">
          {attachments.map((a) => (
            <span key={a.id} className="zv-chat-chip" data-attachment={attachmentLabel(a)}>
              {a.kind === "image" ? <img className="zv-chat-thumb" src={`data:${a.mediaType};base64,${a.data}`} alt="" /> : a.file.kind === "image" ? <ImageIcon size={12} /> : <FileText size={12} />}
              <span>{attachmentLabel(a)}</span>
              <span className="zv-muted">{formatSize(a.kind === "image" ? a.size : a.file.size)}</span>
              <button className="zv-icon-button" title="Remove" aria-label={`Remove ${attachmentLabel(a)}`} onClick={() => setAttachments((l) => l.filter((x) => x.id !== a.id))}>
                <X size={11} />
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="zv-chat-input-row">
        <textarea
          ref={box}
          className="zv-chat-input"
          data-chat-input=""
          rows={Math.min(10, Math.max(2, text.split("\n").length))}
          placeholder="Message the agent (Enter sends, Shift+Enter for a new line)"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <div className="zv-chat-input-buttons">
          <div className="zv-chat-menu-anchor">
            <button className="zv-icon-button" title="Attach files" aria-label="Attach files" data-action="chat-attach" onClick={() => void openMenu()}>
              <Paperclip size={15} />
            </button>
            {menu && (
              <div className="zv-chat-menu" role="menu" data-chat-recent="">
                <button role="menuitem" onClick={() => void chooseFiles()} data-action="chat-choose-file">
                  Choose File…
                </button>
                {menu === "loading" && <div className="zv-muted zv-pad">Looking for recent files…</div>}
                {menu !== "loading" && menu.length === 0 && <div className="zv-muted zv-pad">No recent files in Downloads, Desktop, Documents or Pictures.</div>}
                {menu !== "loading" &&
                  menu.map((f) => (
                    <button
                      key={f.path}
                      role="menuitem"
                      title={f.path}
                      onClick={() => {
                        setMenu(null);
                        void track(async () => void (await addPath(f.path)));
                      }}
                    >
                      <span className="zv-chat-recent-name">{f.name}</span>
                      <span className="zv-muted">
                        {f.folder} · {formatSize(f.size)} · {age(f.modifiedMs)}
                      </span>
                    </button>
                  ))}
              </div>
            )}
          </div>
          <button className="zv-icon-button primary" title="Send" aria-label="Send" data-action="chat-send" disabled={busy > 0} onClick={() => void submit()}>
            <Send size={15} />
          </button>
        </div>
      </div>
      <div className="zv-chat-controls">
        <input
          className="zv-chat-model"
          list="zv-chat-models"
          value={modelText}
          placeholder="Default model"
          title="Model"
          aria-label="Model"
          data-chat-model=""
          disabled={!props.canControl}
          onChange={(e) => setModelText(e.target.value)}
          onBlur={commitModel}
          onKeyDown={(e) => e.key === "Enter" && commitModel()}
        />
        <datalist id="zv-chat-models">
          {props.models.map((m) => (
            <option key={m.value} value={m.value}>
              {m.label}
            </option>
          ))}
        </datalist>
        {props.efforts.length > 0 && (
          <select title="Reasoning effort" aria-label="Reasoning effort" data-chat-effort="" value={props.effort} disabled={!props.canControl} onChange={(e) => props.setEffort(e.target.value || null)}>
            <option value="">Default effort</option>
            {withCurrent(props.efforts.map((e) => ({ value: e, label: `${e} effort` })), props.effort).map((e) => (
              <option key={e.value} value={e.value} disabled={e.disabled}>
                {e.label}
              </option>
            ))}
          </select>
        )}
        {props.modes.length > 0 && (
          <select title={props.modeNote ? `Mode: ${props.modeNote}` : "Mode"} aria-label="Mode" data-chat-mode="" data-mode-note={props.modeNote ?? undefined} value={props.mode} disabled={!props.canControl} onChange={(e) => props.setMode(e.target.value || null)}>
            <option value="">Default mode</option>
            {withCurrent(props.modes, props.mode).map((m) => (
              <option key={m.value} value={m.value} disabled={m.disabled}>
                {m.label}
              </option>
            ))}
          </select>
        )}
        {busy > 0 && <span className="zv-muted">Attaching…</span>}
        <span className="zv-spacer" />
        {props.working && (
          <button className="zv-small" data-action="chat-interrupt" onClick={props.interrupt} title="Stop the current turn; the agent keeps running">
            <Square size={12} /> Interrupt
          </button>
        )}
        {props.running && (
          <button className="zv-small" data-action="chat-stop" onClick={props.stop} title="End the agent">
            <StopCircle size={12} /> Stop
          </button>
        )}
      </div>
    </div>
  );
});
