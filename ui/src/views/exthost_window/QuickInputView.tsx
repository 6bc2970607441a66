// An extension's quick pick or input box, drawn like the command palette (same place, same rows).

import { useEffect, useLayoutEffect, useRef } from "react";
import {
  acceptQuickInput,
  dismissQuickInput,
  moveActive,
  pressButton,
  pressItemButton,
  setActive,
  toggleSelected,
  typeValue,
  useQuickInput,
  visibleItems,
  type QuickButton,
} from "../../exthost/quick_input";
import "../../palette/palette.css";
import "./window.css";

function ButtonIcon({ button, onPress }: { button: QuickButton; onPress: () => void }) {
  return (
    <button
      className="icon-btn zq-button"
      title={button.tooltip}
      aria-label={button.tooltip || button.icon?.id || "button"}
      onMouseDown={(e) => e.preventDefault()}
      onClick={(e) => {
        e.stopPropagation();
        onPress();
      }}
    >
      <span className={`codicon codicon-${button.icon?.id ?? "circle"}`} />
    </button>
  );
}

export function QuickInputView() {
  const { input, seq } = useQuickInput();
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!input) return;
    field.current?.focus();
    field.current?.select();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seq, !!input]);
  useEffect(() => {
    list.current?.querySelector(".palette-row.selected")?.scrollIntoView({ block: "nearest" });
  }, [input?.active]);

  if (!input) return null;
  const pick = input.type === "quickPick";
  const rows = pick ? visibleItems(input) : [];
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown" && pick) moveActive(1);
    else if (e.key === "ArrowUp" && pick) moveActive(-1);
    else if (e.key === "PageDown" && pick) moveActive(10);
    else if (e.key === "PageUp" && pick) moveActive(-10);
    else if (e.key === " " && pick && input.canSelectMany && e.ctrlKey && input.active !== null) toggleSelected(input.active);
    else if (e.key === "Enter") acceptQuickInput();
    else if (e.key === "Escape") dismissQuickInput();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const steps = input.step !== null ? (input.totalSteps !== null ? `${input.step}/${input.totalSteps}` : `${input.step}`) : null;
  const label = input.placeholder ?? input.prompt ?? input.title ?? "";
  return (
    <div className="palette-backdrop" data-zolt-over-page="" onMouseDown={(e) => e.target === e.currentTarget && !input.ignoreFocusOut && dismissQuickInput()}>
      <div className="palette zq" role="dialog" aria-modal="true" aria-label={input.title ?? "Quick Input"} data-quick-input={input.type} data-handle={input.handle}>
        {(input.title || steps || input.buttons.length > 0) && (
          <div className="zq-title">
            {input.buttons
              .map((button, i) => ({ button, i }))
              .filter(({ button }) => button.back)
              .map(({ button, i }) => (
                <ButtonIcon key={i} button={button} onPress={() => pressButton(i)} />
              ))}
            <span className="zq-title-text">{input.title}</span>
            {steps && <span className="zq-steps">{steps}</span>}
            {input.buttons
              .map((button, i) => ({ button, i }))
              .filter(({ button }) => !button.back)
              .map(({ button, i }) => (
                <ButtonIcon key={i} button={button} onPress={() => pressButton(i)} />
              ))}
          </div>
        )}
        <input
          ref={field}
          className="input palette-input"
          aria-label={label}
          placeholder={input.placeholder ?? ""}
          type={input.password ? "password" : "text"}
          value={input.value}
          disabled={!input.enabled}
          spellCheck={false}
          onChange={(e) => typeValue(e.target.value)}
          onKeyDown={onKey}
        />
        {input.busy && <div className="zq-busy" aria-label="Working" />}
        {!pick && (input.validationMessage || input.prompt) && (
          <div className={`zq-message${input.validationMessage ? " problem" : ""}`} role={input.validationMessage ? "alert" : undefined}>
            {input.validationMessage || input.prompt}
          </div>
        )}
        {pick && (
          <div ref={list} className="palette-list" role="listbox" aria-multiselectable={input.canSelectMany} data-count={rows.filter((r) => !r.separator).length}>
            {rows.map((item) =>
              item.separator ? (
                <div key={item.index} className="zq-separator" role="separator">
                  {item.label}
                </div>
              ) : (
                <div
                  key={item.index}
                  role="option"
                  aria-selected={item.index === input.active}
                  data-index={item.index}
                  className={`palette-row zq-row${item.index === input.active ? " selected" : ""}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onMouseMove={() => item.index !== input.active && setActive(item.index)}
                  onClick={() => {
                    if (input.canSelectMany) toggleSelected(item.index);
                    else {
                      setActive(item.index);
                      acceptQuickInput();
                    }
                  }}
                >
                  {input.canSelectMany && <input type="checkbox" readOnly tabIndex={-1} checked={input.selection.includes(item.index)} aria-label={item.label} />}
                  {item.icon && <span className={`codicon codicon-${item.icon.id}`} />}
                  <span className="zq-text">
                    <span className="palette-label">{item.label}</span>
                    {item.description && <span className="palette-description"> {item.description}</span>}
                    {item.detail && <span className="zq-detail">{item.detail}</span>}
                  </span>
                  {item.buttons?.map((button, b) => <ButtonIcon key={b} button={button} onPress={() => pressItemButton(item.index, b)} />)}
                </div>
              ),
            )}
            {!input.busy && rows.every((r) => r.separator) && <div className="palette-row note">No matching results</div>}
          </div>
        )}
        {pick && input.canSelectMany && (
          <div className="zq-footer">
            <span>{`${input.selection.length} selected`}</span>
            <button className="btn primary" onClick={() => acceptQuickInput()}>
              OK
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
