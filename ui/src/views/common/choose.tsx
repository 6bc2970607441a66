// A modal question with several buttons, answered with the chosen button's value (null when
// dismissed). One at a time: a new question answers the previous one with null.
import { useEffect, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";

export interface Choice<T> {
  label: string;
  value: T;
  primary?: boolean;
  danger?: boolean;
}

let current: { root: Root; host: HTMLElement; finish(value: unknown): void } | null = null;

export function choose<T>(title: string, message: string, choices: Choice<T>[]): Promise<T | null> {
  current?.finish(null);
  return new Promise((resolve) => {
    const host = document.createElement("div");
    host.className = "zv-choose-host";
    document.body.appendChild(host);
    const root = createRoot(host);
    const before = document.activeElement as HTMLElement | null;
    const entry = {
      root,
      host,
      finish(value: unknown) {
        if (current === entry) current = null;
        root.unmount();
        host.remove();
        before?.focus?.();
        resolve(value as T | null);
      },
    };
    current = entry;
    root.render(<ChoiceDialog title={title} message={message} choices={choices} onAnswer={(v) => entry.finish(v)} />);
  });
}

function ChoiceDialog<T>({ title, message, choices, onAnswer }: { title: string; message: string; choices: Choice<T>[]; onAnswer(value: T | null): void }) {
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    dialog.current?.querySelector<HTMLButtonElement>("button.primary, button:last-child")?.focus();
  }, []);
  return (
    <div
      className="zv-modal-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && onAnswer(null)}
      onKeyDown={(e) => {
        if (e.key === "Escape") onAnswer(null);
        if (e.key === "Tab") {
          const buttons = [...(dialog.current?.querySelectorAll("button") ?? [])];
          const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
          const next = buttons[(at + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length];
          next?.focus();
          e.preventDefault();
        }
      }}
    >
      <div ref={dialog} className="zv-modal" role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        <p>{message}</p>
        <div className="zv-modal-buttons">
          {choices.map((choice) => (
            <button
              key={choice.label}
              className={`zv-button${choice.primary ? " primary" : " secondary"}${choice.danger ? " danger" : ""}`}
              onClick={() => onAnswer(choice.value)}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
