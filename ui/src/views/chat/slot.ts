// A place under a chat pane's message box where other parts of the page put their own controls for
// the agent (its composer queue, for one) without the chat view naming them.

import type { ComponentType } from "react";

// The chat's one message box, which the slots' controls take their text from: a pane shows a single
// box to type in, whichever part sends what is typed.
export interface ChatMessageBox {
  take(): string;
  restore(text: string): void;
}

export interface ChatSlotProps {
  paneId: string;
  // The chat session shown, once started.
  sessionId: number | null;
  agentId: string | null;
  messageBox: ChatMessageBox;
}

const slots: { id: string; component: ComponentType<ChatSlotProps> }[] = [];

export function registerChatSlot(id: string, component: ComponentType<ChatSlotProps>): void {
  const at = slots.findIndex((s) => s.id === id);
  if (at >= 0) slots[at] = { id, component };
  else slots.push({ id, component });
}

export function chatSlots(): readonly { id: string; component: ComponentType<ChatSlotProps> }[] {
  return slots;
}
