// Extensions' status bar items, their language status items and the progress they show in the
// window. A click runs the item's command through the host, by the reference the host gave it.

import { extHost } from "../../exthost/runtime";
import { hostLog } from "../../exthost/store";
import { describe } from "../../exthost/host";
import {
  iconParts,
  languageItemsFor,
  orderedStatusItems,
  useWindowStatus,
  type StatusItemRecord,
} from "../../exthost/window_status";
import "./window.css";

function IconText({ text }: { text: string }) {
  return (
    <>
      {iconParts(text).map((part, i) =>
        "icon" in part ? <span key={i} className={`codicon codicon-${part.icon}${part.spin ? " zx-spin" : ""}`} aria-hidden /> : <span key={i}>{part.text}</span>,
      )}
    </>
  );
}

function run(command: { id: string; ref: string } | null): void {
  if (!command) return;
  extHost.call("commands.executeRef", [command.ref]).catch((error: unknown) => hostLog("error", `${command.id}: ${describe(error)}`));
}

// Theme colours the bar knows by name; any other named colour keeps the bar's own.
function background(item: StatusItemRecord): string {
  const id = typeof item.backgroundColor === "object" && item.backgroundColor ? item.backgroundColor.id : "";
  if (id === "statusBarItem.errorBackground") return " error";
  if (id === "statusBarItem.warningBackground") return " warning";
  return "";
}

function StatusItem({ handle, item }: { handle: string; item: StatusItemRecord }) {
  const common = {
    className: `status-item zx-status${background(item)}`,
    title: item.tooltip ?? undefined,
    "aria-label": item.ariaLabel ?? undefined,
    "data-status-item": item.id,
    "data-handle": handle,
    style: typeof item.color === "string" ? { color: item.color } : undefined,
  };
  if (!item.command) {
    return (
      <span {...common}>
        <IconText text={item.text} />
      </span>
    );
  }
  const command = item.command;
  return (
    <button {...common} onClick={() => run(command)}>
      <IconText text={item.text} />
    </button>
  );
}

export function ExtensionStatusItems() {
  const { items, languages, progress } = useWindowStatus();
  const language = activeLanguage();
  return (
    <>
      {Object.entries(progress).map(([handle, p]) => (
        <span key={handle} className="status-item zx-status" data-progress={handle} title={p.extensionId ?? undefined}>
          <span className="codicon codicon-loading zx-spin" aria-hidden />
          {[p.title, p.message].filter(Boolean).join(": ")}
        </span>
      ))}
      {orderedStatusItems(items).map(([handle, item]) => (
        <StatusItem key={handle} handle={handle} item={item} />
      ))}
      {languageItemsFor(languages, language).map(([handle, item]) => (
        <button
          key={handle}
          className={`status-item zx-status${item.severity === 2 ? " error" : item.severity === 1 ? " warning" : ""}`}
          title={[item.name, item.detail].filter(Boolean).join(" — ") || undefined}
          data-language-status={item.id}
          onClick={() => run(item.command)}
        >
          <span className={`codicon ${item.busy ? "codicon-loading zx-spin" : "codicon-json"}`} aria-hidden />
          <IconText text={item.text} />
        </button>
      ))}
    </>
  );
}

// The language of the focused code editor, when the page's editor tells it.
function activeLanguage(): string | null {
  const monaco = (window as { monaco?: { editor?: { getEditors?(): { hasTextFocus?(): boolean; getModel?(): { getLanguageId?(): string } | null }[] } } }).monaco;
  const editors = monaco?.editor?.getEditors?.() ?? [];
  const focused = editors.find((e) => e.hasTextFocus?.()) ?? null;
  return focused?.getModel?.()?.getLanguageId?.() ?? null;
}
