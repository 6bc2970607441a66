// The pane's header line is its group's tab row: the tab holds the title, and the rest of the row is
// a slot the visible pane of the group draws its state and actions into (a portal), so a pane spends
// one line on chrome instead of a tab row and a header of its own.
import { useEffect, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { IDockviewHeaderActionsProps } from "dockview-react";
import { create } from "zustand";

const useSlots = create<{ slots: Record<string, HTMLElement> }>(() => ({ slots: {} }));

function setSlot(paneId: string, el: HTMLElement | null): void {
  useSlots.setState((s) => {
    const slots = { ...s.slots };
    if (el) slots[paneId] = el;
    else if (slots[paneId]) delete slots[paneId];
    else return s;
    return { slots };
  });
}

// The right side of a group's tab row, offered to the group's visible pane.
export function GroupHeaderSlot(props: IDockviewHeaderActionsProps) {
  const [active, setActive] = useState(props.activePanel?.id ?? null);
  useEffect(() => {
    setActive(props.group.activePanel?.id ?? null);
    const sub = props.group.api.onDidActivePanelChange((e) => setActive(e.panel?.id ?? null));
    return () => sub.dispose();
  }, [props.group]);
  // The group says what its visible pane is, so that a group of an agent's screen can keep its
  // header line short.
  useEffect(() => {
    const type = active ? props.containerApi.getPanel(active)?.api.component : undefined;
    if (type) props.group.element.dataset.activeType = type;
    else delete props.group.element.dataset.activeType;
  }, [active, props.group, props.containerApi]);
  // A group of one pane has nothing to list in the tab strip's overflow menu: its tab shrinks instead.
  const single = props.panels.length === 1;
  useEffect(() => {
    if (single) props.group.element.dataset.singleTab = "";
    else delete props.group.element.dataset.singleTab;
  }, [single, props.group]);
  const [el, setEl] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!el || !active) return;
    setSlot(active, el);
    return () => {
      if (useSlots.getState().slots[active] === el) setSlot(active, null);
    };
  }, [el, active]);
  return <div ref={setEl} className="zv-pane-header" data-pane-header={active ?? undefined} />;
}

// Draws `children` into the pane's header line while the pane is its group's visible one.
export function PaneHeader({ paneId, order = 0, children }: { paneId: string; order?: number; children: ReactNode }) {
  const el = useSlots((s) => s.slots[paneId]);
  if (!el) return null;
  return createPortal(
    <div className="zv-pane-header-part" style={{ order }}>
      {children}
    </div>,
    el,
  );
}
