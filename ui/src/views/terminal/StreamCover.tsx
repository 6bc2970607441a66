import { useEffect, useState } from "react";
import { useAgentActivity } from "../../agents/monitor";
import { useSetting } from "../../settings/effective";

// Stream mode hides what an agent's terminal shows while the agent works (for sharing the screen);
// the user can look for a moment, and the cover is back at the agent's next turn of work.
export function StreamCover({ sessionId }: { sessionId: number | null }) {
  const on = useSetting("stream.hideWork", false);
  const state = useAgentActivity((s) => (sessionId === null ? undefined : s.states[String(sessionId)]));
  const [peeking, setPeeking] = useState(false);
  const working = state === "working";
  useEffect(() => {
    if (!working) setPeeking(false);
  }, [working]);
  if (!on || !working || peeking) return null;
  return (
    <div className="zv-stream-cover" data-stream-cover="">
      <span>The agent is working. Stream mode hides its terminal.</span>
      <button className="zv-small" data-action="stream-peek" onClick={() => setPeeking(true)}>
        Show Terminal
      </button>
    </div>
  );
}
