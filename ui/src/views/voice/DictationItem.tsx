// The dictation item of the status bar: the microphone button (start, or stop while listening) with
// the take's state, and a stop button while a text is being read aloud.

import { Mic, MicOff, Volume2 } from "lucide-react";
import { stopReading, toggleDictation, useVoice } from "./store";

const TITLES = {
  idle: "Dictate (speak, then press again to stop)",
  listening: "Listening: press to stop and type what was said",
  working: "Turning speech into text…",
  failed: "Dictation failed",
};

export function DictationItem() {
  const indicator = useVoice((s) => s.indicator);
  const reading = useVoice((s) => s.reading);
  const listening = indicator.phase === "listening";
  return (
    <>
      {reading !== null && (
        <button
          className="status-item voice-reading"
          data-voice="reading"
          title="Stop reading aloud"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => void stopReading()}
        >
          <Volume2 size={13} /> Reading aloud
        </button>
      )}
      <button
        className={`status-item voice-dictation voice-${indicator.phase}`}
        data-voice="dictation"
        data-phase={indicator.phase}
        aria-label="Dictation"
        title={indicator.phase === "failed" && indicator.message ? indicator.message : TITLES[indicator.phase]}
        // The text field keeps the keyboard, so the words land where the user was typing.
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => void toggleDictation()}
      >
        {indicator.phase === "failed" ? <MicOff size={13} /> : <Mic size={13} />}
        {listening && <LevelMeter level={indicator.level} />}
        {indicator.phase === "working" && <span className="voice-working">…</span>}
      </button>
    </>
  );
}

export function LevelMeter({ level }: { level: number }) {
  const bars = 5;
  const lit = Math.round(level * bars);
  return (
    <span className="voice-meter" data-voice="level" data-level={level.toFixed(3)} aria-hidden="true">
      {Array.from({ length: bars }, (_, i) => (
        <span key={i} className={i < lit ? "on" : ""} style={{ height: `${4 + i * 2}px` }} />
      ))}
    </span>
  );
}
