// The one context menu of the window: opened at the pointer, kept inside the window.

import { create } from "zustand";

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
}
