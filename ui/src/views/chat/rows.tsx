// How each item of a conversation is drawn: the user's messages, answers (Markdown), folded thinking,
// folded tool calls with their results, notes and the result line of each turn.

import { useState } from "react";
import { AlertTriangle, Brain, Check, Loader2, Paperclip, Wrench, X } from "lucide-react";
import { useSetting } from "../../settings/effective";
import type { Item } from "./conversation";
import { Markdown } from "./markdown";

// Long tool output shows its start until asked for all of it.
const SHOWN_CHARS = 6000;

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);

// One line saying what a tool call does: its command, file, pattern or address.
export function toolSummary(name: string, input: unknown): string {
  if (!isObject(input)) return "";
  for (const key of ["command", "file_path", "path", "pattern", "url", "query", "description", "prompt"]) {
    const v = input[key];
    if (typeof v === "string" && v.trim()) return v.trim().split("\n")[0].slice(0, 200);
  }
  if (name === "TodoWrite" && Array.isArray(input.todos)) {
    const done = input.todos.filter((t) => isObject(t) && t.status === "completed").length;
    return `${done} of ${input.todos.length} done`;
  }
  if (name === "FileChange" && Array.isArray(input.changes)) return `${input.changes.length} file${input.changes.length === 1 ? "" : "s"}`;
  return "";
}

function LongText({ text, className }: { text: string; className?: string }) {
  const [all, setAll] = useState(false);
  const cut = !all && text.length > SHOWN_CHARS;
  return (
    <>
      <pre className={className}>{cut ? text.slice(0, SHOWN_CHARS) : text}</pre>
      {cut && (
        <button className="zv-link-button" onClick={() => setAll(true)}>
          Show all {text.length.toLocaleString("en-US")} characters
        </button>
      )}
    </>
  );
}

function toolInputText(name: string, input: unknown): string {
  if (isObject(input) && name === "Bash" && typeof input.command === "string") return input.command;
  if (isObject(input) && name === "TodoWrite" && Array.isArray(input.todos)) {
    return input.todos.map((t) => (isObject(t) ? `${t.status === "completed" ? "[x]" : t.status === "in_progress" ? "[~]" : "[ ]"} ${String(t.content ?? "")}` : "")).join("\n");
  }
  return input == null ? "" : JSON.stringify(input, null, 2);
}

function ToolRow({ item }: { item: Extract<Item, { kind: "tool" }> }) {
  const summary = toolSummary(item.name, item.input);
  const state = item.result ? (item.result.isError ? "error" : "done") : "running";
  // The focus view keeps tool calls to their one line; without it their input and output show.
  const focus = useSetting("chat.focusView", true);
  return (
    <details className={`zv-chat-tool state-${state}`} data-tool={item.name} data-tool-state={state} open={!focus}>
      <summary>
        <Wrench size={13} aria-hidden />
        <span className="zv-chat-tool-name">{item.name || "Tool"}</span>
        {summary && <span className="zv-chat-tool-summary">{summary}</span>}
        <span className="zv-spacer" />
        {state === "running" && <Loader2 size={13} className="zv-spin" aria-label="running" />}
        {state === "done" && <Check size={13} aria-label="done" />}
        {state === "error" && <X size={13} aria-label="failed" />}
      </summary>
      {item.input != null && <LongText className="zv-chat-tool-input" text={toolInputText(item.name, item.input)} />}
      {item.result && (item.result.content ? <LongText className="zv-chat-tool-output" text={item.result.content} /> : <div className="zv-muted">(no output)</div>)}
    </details>
  );
}

export function ItemRow({ item }: { item: Item }) {
  switch (item.kind) {
    case "user":
      return (
        <div className={`zv-chat-user${item.local ? " local" : ""}`} data-chat-row="user">
          <div className="zv-chat-bubble">{item.text}</div>
          {item.attachments.length > 0 && (
            <div className="zv-chat-user-files">
              {item.attachments.map((name, i) => (
                <span key={i} className="zv-chat-chip">
                  <Paperclip size={11} aria-hidden /> {name}
                </span>
              ))}
            </div>
          )}
        </div>
      );
    case "text":
      return (
        <div className={`zv-chat-answer${item.streaming ? " streaming" : ""}`} data-chat-row="answer" data-streaming={item.streaming || undefined}>
          <Markdown text={item.text} />
        </div>
      );
    case "thinking":
      return (
        <details className="zv-chat-thinking" data-chat-row="thinking">
          <summary>
            <Brain size={13} aria-hidden /> {item.streaming ? "Thinking…" : "Thought"}
          </summary>
          <div className="zv-chat-thinking-text">{item.text}</div>
        </details>
      );
    case "tool":
      return <ToolRow item={item} />;
    case "result":
      return (
        <div className={`zv-chat-result${item.ok ? "" : " failed"}`} data-chat-row="result">
          <span>{item.line}</span>
          {item.errors.map((e, i) => (
            <div key={i} className="zv-chat-error">
              {e}
            </div>
          ))}
        </div>
      );
    case "note":
      return (
        <div className={`zv-chat-note tone-${item.tone}`} data-chat-row="note">
          {item.tone !== "info" && <AlertTriangle size={13} aria-hidden />}
          <span>{item.text}</span>
        </div>
      );
  }
}

// A first guess of a row's height before it is drawn and measured.
export function estimateHeight(item: Item): number {
  switch (item.kind) {
    case "text":
      return 28 + Math.ceil(item.text.length / 90) * 20;
    case "user":
      return 48 + Math.ceil(item.text.length / 80) * 20;
    case "note":
      return 30 + (item.text.split("\n").length - 1) * 18;
    case "result":
      return 28 + item.errors.length * 20;
    default:
      return 32;
  }
}
