// The composer under a chat pane's message box, queueing what is typed in that box (the pane shows
// no second one). A chat's queue belongs to its session ("session-" and
// the session number): the back end hands each queued message to the session as the next chat message
// once the agent waits for one.
import { registerChatSlot, type ChatSlotProps } from "../views/chat/slot";
import { Composer } from "./Composer";

export function chatComposerTarget(paneId: string, sessionId: number | null): string {
  return sessionId == null ? paneId : `session-${sessionId}`;
}

function ChatComposerSlot({ paneId, sessionId, messageBox }: ChatSlotProps) {
  return (
    <Composer
      target={chatComposerTarget(paneId, sessionId)}
      pane={paneId}
      messageBox={messageBox}
      unboundNote="The chat has not started yet: queued messages wait until its agent runs."
    />
  );
}

export function registerComposerChatSlot(): void {
  registerChatSlot("composer", ChatComposerSlot);
}
