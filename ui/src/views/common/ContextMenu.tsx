// A small context menu at the pointer, kept inside the window, closed by Escape or a click outside.
import { useEffect, useRef, useState } from "react";

export interface MenuItem {
  label: string;
  action?: () => void;
  disabled?: boolean;
  separator?: boolean;
  hint?: string;
}

export interface MenuState {
  x: number;
  y: number;
  items: MenuItem[];
}

export function ContextMenu({ menu, onClose }: { menu: MenuState; onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: menu.x, y: menu.y });
  const [focus, setFocus] = useState(-1);
  const actionable = menu.items.map((item, i) => (!item.separator && !item.disabled ? i : -1)).filter((i) => i >= 0);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    const x = Math.max(4, Math.min(menu.x, window.innerWidth - rect.width - 4));
    const y = Math.max(4, Math.min(menu.y, window.innerHeight - rect.height - 4));
    setPos({ x, y });
    el.focus();
  }, [menu]);

  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    window.addEventListener("mousedown", down, true);
    window.addEventListener("blur", onClose);
    return () => {
      window.removeEventListener("mousedown", down, true);
      window.removeEventListener("blur", onClose);
    };
  }, [onClose]);

  const run = (item: MenuItem) => {
    onClose();
    item.action?.();
  };

  return (
    <div
      ref={ref}
      className="zv-menu"
      role="menu"
      tabIndex={-1}
      style={{ left: pos.x, top: pos.y }}
      onKeyDown={(e) => {
        if (e.key === "Escape") onClose();
        else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          e.preventDefault();
          const at = actionable.indexOf(focus);
          const next = e.key === "ArrowDown" ? at + 1 : at - 1;
          setFocus(actionable[(next + actionable.length) % actionable.length] ?? -1);
        } else if (e.key === "Enter" && focus >= 0) run(menu.items[focus]);
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {menu.items.map((item, i) =>
        item.separator ? (
          <div key={i} className="zv-menu-sep" />
        ) : (
          <div
            key={i}
            role="menuitem"
            aria-disabled={item.disabled}
            className={`zv-menu-item${item.disabled ? " disabled" : ""}${focus === i ? " focused" : ""}`}
            onMouseEnter={() => setFocus(i)}
            onClick={() => !item.disabled && run(item)}
          >
            <span>{item.label}</span>
            {item.hint && <span className="zv-menu-hint">{item.hint}</span>}
          </div>
        ),
      )}
    </div>
  );
}
