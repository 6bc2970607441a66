import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { registerCommands } from "../../commands/registry";
import { registerOverlay, registerStatusItem } from "../../layout/registry";
import { setSetting } from "../../settings/effective";
import { notify, pick } from "../../ui/notify";
import { DictationItem } from "./DictationItem";
import { DictationPill } from "./DictationPill";
import { textToRead } from "./insert";
import {
  cancelDictation,
  readAloud,
  setSpeechKey,
  startVoiceListeners,
  stopDictation,
  stopReading,
  toggleDictation,
  useVoice,
} from "./store";
import "./voice.css";

async function removeKey(): Promise<void> {
  try {
    await api.dictation.dictation_set_key({ key: null });
    notify("success", "The speech-to-text key is removed");
  } catch (error) {
    notify("error", errorMessage(error));
  }
}

async function importVexmur(): Promise<void> {
  try {
    const result = await api.dictation.dictation_import_vexmur();
    const key = result.key ? "the API key" : "no API key";
    notify("success", `Imported ${key} and ${result.words} ${result.words === 1 ? "word" : "words"} from Vexmur`);
  } catch (error) {
    notify("error", `Voice: ${errorMessage(error)}`);
  }
}

async function chooseMicrophone(): Promise<void> {
  try {
    const names = await api.dictation.dictation_microphones();
    const chosen = await pick("Voice: Select Microphone", [
      { label: "System default", value: "" },
      ...names.map((name) => ({ label: name, value: name })),
    ]);
    if (chosen === null) return;
    await setSetting("user", "voice.dictation.microphone", chosen || undefined);
  } catch (error) {
    notify("error", `Voice: ${errorMessage(error)}`);
  }
}

async function showDictionary(): Promise<void> {
  try {
    const path = await api.dictation.dictation_dictionary();
    notify("info", `The dictation dictionary is ${path}: each line maps a heard form to the written one`, 10000);
  } catch (error) {
    notify("error", `Voice: ${errorMessage(error)}`);
  }
}

registerStatusItem({ id: "dictation", place: "dictation", component: DictationItem });
registerOverlay({ id: "dictation-pill", component: DictationPill });
registerCommands([
  { id: "zolt.dictation.toggle", title: "Toggle Dictation", category: "Voice", run: () => toggleDictation() },
  {
    id: "zolt.dictation.start",
    title: "Start Dictation",
    category: "Voice",
    when: () => useVoice.getState().indicator.phase !== "listening",
    run: () => toggleDictation(),
  },
  {
    id: "zolt.dictation.stop",
    title: "Stop Dictation",
    category: "Voice",
    when: () => useVoice.getState().indicator.phase === "listening",
    run: () => stopDictation(),
  },
  { id: "zolt.dictation.cancel", title: "Cancel Dictation", category: "Voice", run: () => cancelDictation() },
  { id: "zolt.dictation.setKey", title: "Set Groq API Key…", category: "Voice", run: () => setSpeechKey() },
  { id: "zolt.dictation.removeKey", title: "Remove Groq API Key", category: "Voice", run: () => removeKey() },
  { id: "zolt.dictation.importVexmur", title: "Import from Vexmur", category: "Voice", run: () => importVexmur() },
  { id: "zolt.dictation.microphone", title: "Select Microphone", category: "Voice", run: () => chooseMicrophone() },
  { id: "zolt.dictation.dictionary", title: "Open Dictation Dictionary", category: "Voice", run: () => showDictionary() },
  { id: "zolt.voice.readAloud", title: "Read Aloud", category: "Voice", run: () => readAloud(textToRead()) },
  { id: "zolt.voice.stopReading", title: "Stop Reading Aloud", category: "Voice", run: () => stopReading() },
]);
startVoiceListeners();
