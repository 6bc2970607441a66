// The strip over a Browser pane that an agent uses: which agent, what it is doing now, and the button
// with which the user takes the pane back from the agent or gives it back.

import { useState } from "react";
import { Bot, Hand, Play } from "lucide-react";
import { errorMessage } from "../../bridge";
import { setAgentStopped, type AgentUse } from "./agent_panes";

export function agentName(use: AgentUse): string {
  return use.name || (use.session != null ? `Agent #${use.session}` : "An agent");
}

export function AgentStrip({ pane, use }: { pane: string; use: AgentUse }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const toggle = () => {
    setBusy(true);
    setError(null);
    setAgentStopped(pane, !use.stopped).then(
      () => setBusy(false),
      (e: unknown) => {
        setBusy(false);
        setError(errorMessage(e));
      },
    );
  };
  const name = agentName(use);
  return (
    <div className={`zv-browser-agent-strip${use.stopped ? " stopped" : ""}`} data-agent-pane={pane}>
      <Bot size={14} />
      <span className="zv-browser-agent-name">{name}</span>
      <span className="zv-browser-agent-doing" aria-live="polite">
        {use.stopped ? "You took this pane back: the agent cannot use it." : use.doing ?? "Uses this pane."}
      </span>
      {error && (
        <span className="zv-browser-error" role="alert">
          {error}
        </span>
      )}
      <button
        className="btn small"
        disabled={busy}
        title={use.stopped ? `Let ${name} use this pane again` : `Stop ${name} from using this pane`}
        onClick={toggle}
      >
        {use.stopped ? <Play size={13} /> : <Hand size={13} />} {use.stopped ? "Give back" : "Take back"}
      </button>
    </div>
  );
}
