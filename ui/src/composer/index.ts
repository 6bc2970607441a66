// The composer as other views mount it.
import { registerComposerChatSlot } from "./chat_slot";

export { Composer, type ComposerProps } from "./Composer";
export { useComposerBinding } from "./binding";

registerComposerChatSlot();
