// The hosts of toasts, the modal dialog and the context menu; rendered beside the workbench.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { dismissToast } from "./notify";
import { closeMenu, useMenu, type MenuItem } from "./menu";
import { useUi, type Dialog } from "./store";

export function Toasts() {
  const toasts = useUi((s) => s.toasts);
  if (!toasts.length) return null;
  return (
    <div className="toasts" data-zolt-over-page="">
      {toasts.map((t) => (
        <div key={t.id} className={`toast toast-${t.kind}`} role={t.kind === "error" ? "alert" : "status"}>
          <div className="toast-body">
            {t.progress && t.progress.percent === null && <span className="spinner" aria-hidden />}
            <div className="toast-text">
              <div className="toast-message">{t.message}</div>
              {t.detail && <div className="toast-detail">{t.detail}</div>}
              {t.source && <div className="toast-source">{t.source}</div>}
              {t.progress && t.progress.percent !== null && (
                <div className="progress">
                  <div style={{ width: `${t.progress.percent}%` }} />
                </div>
              )}
            </div>
            <button className="icon-btn" aria-label="Dismiss" title="Dismiss" onClick={() => dismissToast(t.id)}>
              ×
            </button>
          </div>
          {(t.actions?.length || t.progress?.cancel) && (
            <div className="toast-actions">
              {t.actions?.map((label, i) => (
                <button key={label} className="btn" onClick={() => dismissToast(t.id, i)}>
                  {label}
                </button>
              ))}
              {t.progress?.cancel && (
                <button
                  className="btn"
                  onClick={() => {
                    t.progress?.cancel?.();
                    dismissToast(t.id);
                  }}
                >
                  Cancel
                </button>
              )}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}

// Tab stays inside the dialog; the focus goes back where it was when the dialog closes.
function useDialogFocus(dialog: Dialog | null, box: React.RefObject<HTMLDivElement>) {
  const returnTo = useRef<Element | null>(null);
  useEffect(() => {
    if (!dialog) return;
    returnTo.current = document.activeElement;
    const target = box.current?.querySelector<HTMLElement>("[data-autofocus]") ?? box.current?.querySelector<HTMLElement>("button");
    target?.focus();
    return () => {
      const back = returnTo.current;
      if (back instanceof HTMLElement && document.contains(back)) back.focus();
    };
  }, [dialog?.id]);
}

function trapTab(event: React.KeyboardEvent<HTMLDivElement>) {
  if (event.key !== "Tab") return;
  const focusables = [...event.currentTarget.querySelectorAll<HTMLElement>("button, input, [tabindex='0']")];
  if (!focusables.length) return;
  const at = focusables.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? focusables.length - 1 : at - 1) : at === focusables.length - 1 ? 0 : at + 1;
  focusables[next].focus();
  event.preventDefault();
}

export function DialogHost() {
  const dialog = useUi((s) => s.dialog);
  const box = useRef<HTMLDivElement>(null);
  const [text, setText] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [filter, setFilter] = useState("");
  useEffect(() => {
    if (dialog?.kind === "prompt") setText(dialog.initial);
    setProblem(null);
    setFilter("");
  }, [dialog?.id]);
  useDialogFocus(dialog, box);
  if (!dialog) return null;
  const cancel = () => dialog.answer(null as never);
  const acceptPrompt = () => {
    if (dialog.kind !== "prompt") return;
    const message = dialog.validate?.(text) ?? null;
    if (message) setProblem(message);
    else dialog.answer(text);
  };
  return (
    <div className="modal-backdrop" data-zolt-over-page="" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <div
        ref={box}
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="modal-title"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            cancel();
          }
          trapTab(e);
        }}
      >
        <h2 id="modal-title">{dialog.title}</h2>
        {dialog.kind === "choose" && (
          <>
            {dialog.message.split("\n\n").map((p, i) => (
              <p key={i} className="modal-message">
                {p}
              </p>
            ))}
            <div className="modal-buttons">
              {dialog.buttons.map((b) => (
                <button
                  key={b.value}
                  className={`btn${b.primary ? " primary" : ""}${b.danger ? " danger" : ""}`}
                  data-autofocus={b.primary ? "" : undefined}
                  onClick={() => dialog.answer(b.value)}
                >
                  {b.label}
                </button>
              ))}
            </div>
          </>
        )}
        {dialog.kind === "prompt" && (
          <>
            {dialog.message && <p className="modal-message">{dialog.message}</p>}
            <input
              className="input"
              data-autofocus=""
              value={text}
              placeholder={dialog.placeholder}
              onChange={(e) => {
                setText(e.target.value);
                setProblem(null);
              }}
              onKeyDown={(e) => {
                if (e.key !== "Enter") return;
                // The key is used up here: the focus goes back to where it was as the dialog closes, and
                // an editor there must not receive the Enter as a new line.
                e.preventDefault();
                acceptPrompt();
              }}
            />
            {problem && <div className="field-problem">{problem}</div>}
            <div className="modal-buttons">
              <button className="btn" onClick={cancel}>
                Cancel
              </button>
              <button className="btn primary" onClick={acceptPrompt}>
                OK
              </button>
            </div>
          </>
        )}
        {dialog.kind === "pick" && (
          <>
            <input
              className="input"
              data-autofocus=""
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== "Enter") return;
                e.preventDefault();
                const first = dialog.items.find((i) => i.label.toLowerCase().includes(filter.toLowerCase()));
                if (first) dialog.answer(first.value);
              }}
            />
            <div className="pick-list">
              {dialog.items
                .filter((i) => i.label.toLowerCase().includes(filter.toLowerCase()))
                .map((item, index) => (
                  <button key={index} className="pick-item" onClick={() => dialog.answer(item.value)}>
                    <span>{item.label}</span>
                    {item.detail && <span className="muted">{item.detail}</span>}
                  </button>
                ))}
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function MenuList({ items, x, y, level }: { items: MenuItem[]; x: number; y: number; level: number }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x, y });
  const [open, setOpen] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const margin = 4;
    setPos({
      x: Math.max(margin, Math.min(x, window.innerWidth - r.width - margin)),
      y: Math.max(margin, Math.min(y, window.innerHeight - r.height - margin)),
    });
    if (level === 0) el.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
  }, [x, y]);
  const onKey = (e: React.KeyboardEvent) => {
    const buttons = [...(ref.current?.querySelectorAll<HTMLElement>(":scope > button:not(:disabled)") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    if (e.key === "ArrowDown") buttons[(at + 1) % buttons.length]?.focus();
    else if (e.key === "ArrowUp") buttons[(at - 1 + buttons.length) % buttons.length]?.focus();
    else if (e.key === "Escape") closeMenu();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <div ref={ref} className="menu" role="menu" style={{ left: pos.x, top: pos.y }} onKeyDown={onKey} data-zolt-over-page="">
      {items.map((item, i) =>
        item.label === undefined ? (
          <div key={i} className="menu-sep" role="separator" />
        ) : (
          <button
            key={i}
            role="menuitem"
            className="menu-item"
            disabled={item.disabled}
            aria-haspopup={item.submenu ? "menu" : undefined}
            onMouseEnter={() => setOpen(item.submenu ? i : null)}
            onKeyDown={(e) => {
              if (item.submenu && (e.key === "ArrowRight" || e.key === "Enter")) {
                setOpen(i);
                e.preventDefault();
              }
            }}
            onClick={(e) => {
              if (item.submenu) {
                setOpen(i);
                return;
              }
              e.stopPropagation();
              closeMenu();
              item.run?.();
            }}
          >
            <span className="menu-check">{item.checked ? "✓" : ""}</span>
            <span className="menu-label">{item.label}</span>
            {item.detail && <span className="menu-detail">{item.detail}</span>}
            {item.submenu && <span className="menu-detail">›</span>}
          </button>
        ),
      )}
      {open !== null && items[open]?.submenu && <SubMenu items={items[open].submenu!} anchor={ref} index={open} level={level + 1} />}
    </div>
  );
}

function SubMenu({ items, anchor, index, level }: { items: MenuItem[]; anchor: React.RefObject<HTMLDivElement>; index: number; level: number }) {
  const row = anchor.current?.children[index]?.getBoundingClientRect();
  if (!row) return null;
  return <MenuList items={items} x={row.right} y={row.top} level={level} />;
}

export function ContextMenuHost() {
  const menu = useMenu((s) => s.menu);
  useEffect(() => {
    if (!menu) return;
    const outside = (e: MouseEvent) => {
      if (!(e.target as Element)?.closest?.(".menu")) closeMenu();
    };
    const blur = () => closeMenu();
    window.addEventListener("mousedown", outside, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("mousedown", outside, true);
      window.removeEventListener("blur", blur);
    };
  }, [menu]);
  if (!menu) return null;
  return <MenuList items={menu.items} x={menu.x} y={menu.y} level={0} />;
}
