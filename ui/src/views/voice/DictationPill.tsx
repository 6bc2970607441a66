// While a take listens or is being turned into text, a pill at the top of the window shows it, with
// the level meter and buttons to stop (and type) or cancel.

import { cancelDictation, stopDictation, useVoice } from "./store";
import { LevelMeter } from "./DictationItem";

export function DictationPill() {
  const indicator = useVoice((s) => s.indicator);
  if (indicator.phase === "idle") return null;
  return (
    <div className={`voice-pill voice-${indicator.phase}`} data-voice="pill" data-phase={indicator.phase} role="status">
      {indicator.phase === "listening" && (
        <>
          <span className="voice-dot" />
          <span>{indicator.trigger === "hotkey" ? "Listening (let go of the keys to stop)" : "Listening"}</span>
          <LevelMeter level={indicator.level} />
          <button onMouseDown={(e) => e.preventDefault()} onClick={() => void stopDictation()} data-voice="stop">
            Done
          </button>
          <button onMouseDown={(e) => e.preventDefault()} onClick={() => void cancelDictation()} data-voice="cancel">
            Cancel
          </button>
        </>
      )}
      {indicator.phase === "working" && <span>Turning speech into text…</span>}
      {indicator.phase === "failed" && <span>{indicator.message}</span>}
    </div>
  );
}
