// The composer under a chat pane's message box. A chat's agent speaks through its stream session,
// not a terminal, so nothing binds it: the queue and BRINDAXEL wait until the pane's agent runs in a
// terminal.
import { registerChatSlot, type ChatSlotProps } from "../views/chat/slot";
import { Composer } from "./Composer";

function ChatComposerSlot({ paneId }: ChatSlotProps) {
  return <Composer target={paneId} unboundNote="This chat's agent has no terminal to type into: queued messages wait until the agent runs in a terminal view." />;
}

export function registerComposerChatSlot(): void {
  registerChatSlot("composer", ChatComposerSlot);
}
