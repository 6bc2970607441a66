// Tells the back end which agent terminal a pane shows, so the composer driver types the pane's
// queue there. Bindings live in the program's memory only: every mount and every new session of the
// pane binds again.
import { useEffect } from "react";
import { api } from "../api";
import { errorMessage } from "../bridge";

export function useComposerBinding(target: string, sessionId: number | null): void {
  useEffect(() => {
    if (sessionId === null) return;
    api.composer.composer_bind({ target, sessionId }).catch((error: unknown) => {
      console.warn(`the composer of ${target} was not bound to session ${sessionId}: ${errorMessage(error)}`);
    });
  }, [target, sessionId]);
}
