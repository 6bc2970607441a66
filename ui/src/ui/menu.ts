// The one context menu of the window: opened at the pointer, kept inside the window.

import { create } from "zustand";
import { releaseKeyboard } from "./keyboard_overlay";

export interface MenuItem {
  label?: string;
  // A separator when no label is given.
  run?: () => void;
  disabled?: boolean;
  checked?: boolean;
  detail?: string;
  submenu?: MenuItem[];
}

interface MenuState {
  menu: null | { x: number; y: number; items: MenuItem[]; restore: Element | null };
}

export const useMenu = create<MenuState>(() => ({ menu: null }));

export function openMenu(x: number, y: number, items: MenuItem[]): void {
  useMenu.setState({ menu: { x, y, items, restore: document.activeElement } });
}

export function openMenuBelow(element: Element, items: MenuItem[]): void {
  const r = element.getBoundingClientRect();
  openMenu(r.left, r.bottom, items);
}

export function closeMenu(): void {
  const restore = useMenu.getState().menu?.restore;
  useMenu.setState({ menu: null });
  if (restore instanceof HTMLElement) restore.focus();
  // Until the next render the menu's buttons are still in the page; the item run next may open a pane
  // that takes the keyboard only when no overlay holds it.
  releaseKeyboard(".menu");
}
