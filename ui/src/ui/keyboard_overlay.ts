// Overlays the user opens over the panes to type into (the palette, a dialog, a menu). A pane that
// shows or becomes active behind one of them (a terminal whose screen opens a moment after it was
// asked for) must not take the keyboard from it: what the user types next belongs to the overlay.

const KEYBOARD_OVERLAYS = ".palette-backdrop, .modal-backdrop, [aria-modal='true'], [role='menu']";

export function keyboardInOverlay(): boolean {
  const held = document.activeElement;
  return held instanceof Element && held.closest(KEYBOARD_OVERLAYS) !== null;
}

// An overlay closing: the element inside it that still holds the keyboard (the overlay leaves the
// page only at the next render) lets go of it.
export function releaseKeyboard(overlay: string): void {
  const held = document.activeElement;
  if (held instanceof HTMLElement && held.closest(overlay)) held.blur();
}
