// The dictation item of the status bar: the microphone button (start, or stop while listening) with
// the take's state, what would stop a take (no key, push-to-talk not readable) said before one, and a
// stop button while a text is being read aloud.

import { Mic, MicOff, Volume2 } from "lucide-react";
import { dictationReadiness } from "./model";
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
  const info = useVoice((s) => s.info);
  const listening = indicator.phase === "listening";
  const ready = info ? dictationReadiness(info) : null;
  const title =
    indicator.phase === "failed" && indicator.message
      ? indicator.message
      : indicator.phase === "idle" && ready
        ? `${TITLES.idle}. ${ready.text}`
        : TITLES[indicator.phase];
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
        className={`status-item voice-dictation voice-${indicator.phase}${ready && !ready.hasKey ? " voice-no-key" : ""}`}
        data-voice="dictation"
        data-phase={indicator.phase}
        data-has-key={ready ? String(ready.hasKey) : undefined}
        data-hotkey={ready?.hotkey}
        aria-label="Dictation"
        title={title}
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
