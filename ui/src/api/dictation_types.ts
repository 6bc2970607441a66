// Dictation, speech output and voice commands as the back end answers and announces them.

export type DictationPhase = "listening" | "working" | "done" | "failed" | "cancelled";
export type DictationTrigger = "button" | "hotkey";
export type DictationFailure = "noKey" | "microphone" | "nothingHeard" | "service";

// The "dictation" event: one step of a take.
export interface DictationEvent {
  take: number;
  phase: DictationPhase;
  trigger: DictationTrigger;
  text?: string;
  reason?: DictationFailure;
  message?: string;
}

// The "dictation-level" event: [take, level from 0 to 1, or null].
export type DictationLevel = [number, number | null];

export type TakeStartAnswer = "listening" | "alreadyListening" | "leftToOtherProgram" | "failed";

export interface DictationInfo {
  listening: boolean;
  working: number;
  take: number;
  hasKey: boolean;
  vexmurHasKey: boolean;
  vexmurRunning: boolean;
  hotkey: string;
  hotkeyAvailable: boolean;
  dictionary: string;
}

export interface VexmurImport {
  key: boolean;
  words: number;
}

// The "voice-utterance" event: a spoken command an outside tool sent to the voice receiver.
export interface VoiceUtterance {
  id: number;
  text: string;
  source: string | null;
}
