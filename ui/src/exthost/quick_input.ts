// The quick pick or input box an extension shows: one at a time, drawn in the palette's place. The
// host owns its state and sends it ("window.quickInput.show" / "update" / "hide"); what the user does
// goes back as "quickInput.event" (value, active, selection, accept, button, itemButton, hidden).
// The host closes it after an accept; only the user's Escape or a click outside closes it here.

import { create } from "zustand";
import { matchTier, queryKey, Tier } from "../palette/match";

export interface QuickButton {
  icon: { id: string } | null;
  tooltip: string;
  back?: boolean;
}

export interface QuickItem {
  index: number;
  label: string;
  description?: string;
  detail?: string;
  picked?: boolean;
  alwaysShow?: boolean;
  separator?: boolean;
  icon?: { id: string };
  buttons?: QuickButton[];
}

export interface QuickInputState {
  handle: string;
  type: "quickPick" | "inputBox";
  title: string | null;
  placeholder: string | null;
  value: string;
  items: QuickItem[];
  canSelectMany: boolean;
  matchOnDescription: boolean;
  matchOnDetail: boolean;
  busy: boolean;
  enabled: boolean;
  prompt: string;
  validationMessage: string;
  password: boolean;
  step: number | null;
  totalSteps: number | null;
  buttons: QuickButton[];
  // A click outside leaves it open.
  ignoreFocusOut: boolean;
  // The item the keyboard is on (its `index`), and the chosen items of a multiple pick.
  active: number | null;
  selection: number[];
}

export type QuickEventSender = (handle: string, kind: string, payload: unknown) => void;

interface Store {
  input: QuickInputState | null;
  // Bumped on each show, so the view focuses its field again.
  seq: number;
}

export const useQuickInput = create<Store>(() => ({ input: null, seq: 0 }));

let send: QuickEventSender = () => {};

const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const text = (value: unknown): string => (typeof value === "string" ? value : "");

function items(value: unknown): QuickItem[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is QuickItem => !!item && typeof item === "object" && typeof (item as QuickItem).index === "number")
    .map((item) => ({ ...item, label: text(item.label) }));
}

function buttons(value: unknown): QuickButton[] {
  return Array.isArray(value) ? (value.filter((b) => b && typeof b === "object") as QuickButton[]) : [];
}

// The host's record or patch applied onto the state (unknown keys ignored).
function apply(state: QuickInputState, patch: Record<string, unknown>): QuickInputState {
  const next = { ...state };
  if ("title" in patch) next.title = typeof patch.title === "string" ? patch.title : null;
  if ("placeholder" in patch) next.placeholder = typeof patch.placeholder === "string" ? patch.placeholder : null;
  if ("value" in patch) next.value = text(patch.value);
  if ("items" in patch) next.items = items(patch.items);
  if ("canSelectMany" in patch) next.canSelectMany = patch.canSelectMany === true;
  if ("matchOnDescription" in patch) next.matchOnDescription = patch.matchOnDescription === true;
  if ("matchOnDetail" in patch) next.matchOnDetail = patch.matchOnDetail === true;
  if ("busy" in patch) next.busy = patch.busy === true;
  if ("enabled" in patch) next.enabled = patch.enabled !== false;
  if ("prompt" in patch) next.prompt = text(patch.prompt);
  if ("validationMessage" in patch) next.validationMessage = text(patch.validationMessage);
  if ("password" in patch) next.password = patch.password === true;
  if ("step" in patch) next.step = num(patch.step);
  if ("totalSteps" in patch) next.totalSteps = num(patch.totalSteps);
  if ("buttons" in patch) next.buttons = buttons(patch.buttons);
  if ("ignoreFocusOut" in patch) next.ignoreFocusOut = patch.ignoreFocusOut === true;
  if (Array.isArray(patch.selectedItems)) next.selection = patch.selectedItems.filter((i): i is number => typeof i === "number");
  if (Array.isArray(patch.activeItems) && typeof patch.activeItems[0] === "number") next.active = patch.activeItems[0];
  return next;
}

// The items shown for the typed value: matching labels (and descriptions or details when asked),
// items that always show, and separators only while nothing is typed.
export function visibleItems(input: QuickInputState): QuickItem[] {
  const q = queryKey(input.value);
  if (!q) return input.items;
  const matches = (s: string | undefined) => !!s && matchTier(s.toLowerCase(), 0, q) !== Tier.None;
  return input.items.filter(
    (item) =>
      !item.separator &&
      (item.alwaysShow || matches(item.label) || (input.matchOnDescription && matches(item.description)) || (input.matchOnDetail && matches(item.detail))),
  );
}

const choices = (input: QuickInputState) => visibleItems(input).filter((item) => !item.separator);

// Keeps the active item among the visible ones (the first when it left), telling the host on change.
function settleActive(input: QuickInputState): QuickInputState {
  if (input.type !== "quickPick") return input;
  const shown = choices(input);
  const active = shown.some((item) => item.index === input.active) ? input.active : (shown[0]?.index ?? null);
  if (active !== input.active) send(input.handle, "active", active === null ? [] : [active]);
  return { ...input, active };
}

function set(change: (input: QuickInputState) => QuickInputState | null): void {
  const input = useQuickInput.getState().input;
  if (input) useQuickInput.setState({ input: change(input) });
}

export function setQuickEventSender(sender: QuickEventSender): void {
  send = sender;
}

export function showQuickInput(handle: string, record: Record<string, unknown>): void {
  const previous = useQuickInput.getState().input;
  // A new quick input replaces the one shown, as the user sees it: that one is hidden.
  if (previous && previous.handle !== handle) send(previous.handle, "hidden", null);
  const type = record.type === "inputBox" ? "inputBox" : "quickPick";
  const blank: QuickInputState = {
    handle,
    type,
    title: null,
    placeholder: null,
    value: "",
    items: [],
    canSelectMany: false,
    matchOnDescription: false,
    matchOnDetail: false,
    busy: false,
    enabled: true,
    prompt: "",
    validationMessage: "",
    password: false,
    step: null,
    totalSteps: null,
    buttons: [],
    ignoreFocusOut: false,
    active: null,
    selection: [],
  };
  useQuickInput.setState((s) => ({ input: settleActive(apply(blank, record)), seq: s.seq + 1 }));
}

export function updateQuickInput(handle: string, patch: Record<string, unknown>): void {
  set((input) => (input.handle === handle ? settleActive(apply(input, patch)) : input));
}

// The host hid it: nothing goes back, the host already knows.
export function hideQuickInput(handle: string): void {
  set((input) => (input.handle === handle ? null : input));
}

// The user closed it (Escape, a click outside).
export function dismissQuickInput(): void {
  const input = useQuickInput.getState().input;
  if (!input) return;
  useQuickInput.setState({ input: null });
  send(input.handle, "hidden", null);
}

// The host connection ended: the quick input has no one to answer.
export function resetQuickInput(): void {
  useQuickInput.setState({ input: null });
}

export function typeValue(value: string): void {
  set((input) => {
    send(input.handle, "value", value);
    // A new filter starts at its best (first) match, as the palette does.
    const first = choices({ ...input, value })[0]?.index ?? null;
    if (first !== input.active) send(input.handle, "active", first === null ? [] : [first]);
    return { ...input, value, active: input.type === "quickPick" ? first : input.active };
  });
}

export function moveActive(step: number): void {
  set((input) => {
    const shown = choices(input);
    if (!shown.length) return input;
    const at = Math.max(0, shown.findIndex((item) => item.index === input.active));
    const next = shown[(((at + step) % shown.length) + shown.length) % shown.length].index;
    if (next !== input.active) send(input.handle, "active", [next]);
    return { ...input, active: next };
  });
}

export function setActive(index: number): void {
  set((input) => {
    if (input.active === index) return input;
    send(input.handle, "active", [index]);
    return { ...input, active: index };
  });
}

// A multiple pick's check box.
export function toggleSelected(index: number): void {
  set((input) => {
    const selection = input.selection.includes(index) ? input.selection.filter((i) => i !== index) : [...input.selection, index].sort((a, b) => a - b);
    send(input.handle, "selection", selection);
    return { ...input, selection };
  });
}

// Enter: the host decides what follows (it may refuse an input box's value and keep it open).
export function acceptQuickInput(): void {
  const input = useQuickInput.getState().input;
  if (!input || !input.enabled) return;
  if (input.type === "inputBox") return send(input.handle, "accept", { value: input.value });
  const active = input.active === null ? [] : [input.active];
  // A single pick chooses the active item; nothing to choose (no match) accepts nothing.
  if (!input.canSelectMany && !active.length) return;
  send(input.handle, "accept", { active, selection: input.canSelectMany ? input.selection : active });
}

export function pressButton(index: number): void {
  const input = useQuickInput.getState().input;
  if (input) send(input.handle, "button", index);
}

export function pressItemButton(item: number, button: number): void {
  const input = useQuickInput.getState().input;
  if (input) send(input.handle, "itemButton", { item, button });
}
