// Dictation and voice in the page: the indicator of the current take, reading aloud, and the answers
// to spoken commands. Listeners start once with the workbench.

import { create } from "zustand";
import { api } from "../../api";
import type { DictationEvent, DictationInfo, VoiceUtterance } from "../../api/dictation_types";
import { bridgePresent, errorMessage, listen } from "../../bridge";
import { openPalette } from "../../palette/state";
import { getSetting } from "../../settings/effective";
import { dismissToast, notify, notifyWithActions, prompt } from "../../ui/notify";
import { useUi } from "../../ui/store";
import { copyText } from "../common/clipboard";
import { agentPaneActions, isAgentPane } from "../../agents/pane_actions";
import { dockApi, revealPane } from "../../layout/dock";
import { agentIntentReady, isAgentIntent, runAgentIntent, type AgentEnv } from "./agent_intents";
import { insertText, pressKey, textToRead, trackEditableFocus } from "./insert";
import { type CommandPhrase, matchCommandPhrase, messageBeforeSend, spokenSite } from "./spoken_commands";
import { canRun, getCommand, runCommand } from "../../commands/registry";
import { openBrowser } from "../../shell/panes";
import {
  applyDictationEvent,
  applyLevel,
  failureShowMs,
  failureText,
  HELP_TEXT,
  IDLE,
  INTENT_SAID,
  intentAllowed,
  matchIntent,
  paletteWords,
  type Indicator,
  type Intent,
  type UtteranceOrigin,
} from "./model";

interface VoiceState {
  indicator: Indicator;
  // The number of the text being read aloud, until "speech-ended" carries it or reading stops.
  reading: number | null;
  speechAvailable: boolean;
  // What `dictation_info` last said (a key set, the push-to-talk keys readable); null until asked.
  info: DictationInfo | null;
}

export const useVoice = create<VoiceState>(() => ({ indicator: IDLE, reading: null, speechAvailable: false, info: null }));

// Asked at start, after the key changes, after each take and when the window gets the focus (the
// push-to-talk setting may have changed), so the status bar says before a take what would stop it.
export async function refreshDictationInfo(): Promise<void> {
  try {
    const info = await api.dictation.dictation_info();
    useVoice.setState({ info });
  } catch {
    // Asked again on the next occasion.
  }
}

// The "needs a key" notice waits for an answer; once a key is there (set, or a take went through) it
// says something no longer true, so it goes, and a failure still shown on the indicator with it.
let noKeyNotice: string | null = null;

function clearNoKeyNotice(): void {
  const message = noKeyNotice;
  noKeyNotice = null;
  if (message === null) return;
  for (const toast of useUi.getState().toasts) if (toast.message === message) dismissToast(toast.id);
  const now = useVoice.getState().indicator;
  if (now.phase === "failed") useVoice.setState({ indicator: { ...now, phase: "idle", message: null } });
}

let failureTimer: ReturnType<typeof setTimeout> | null = null;

function showIndicator(next: Indicator, failure?: DictationEvent): void {
  if (failureTimer) clearTimeout(failureTimer);
  failureTimer = null;
  useVoice.setState({ indicator: next });
  if (failure) {
    const take = next.take;
    failureTimer = setTimeout(() => {
      const now = useVoice.getState().indicator;
      if (now.phase === "failed" && now.take === take) useVoice.setState({ indicator: { ...now, phase: "idle", message: null } });
    }, failureShowMs(failure));
  }
}

export async function setSpeechKey(): Promise<void> {
  const key = await prompt("Voice: Set Groq API Key", "", "The key stays in the system's credential store.", "gsk_…");
  if (key === null) return;
  try {
    await api.dictation.dictation_set_key({ key });
    if (key.trim()) clearNoKeyNotice();
    notify("success", key.trim() ? "The speech-to-text key is saved" : "The speech-to-text key is removed");
    void refreshDictationInfo();
  } catch (error) {
    notify("error", errorMessage(error));
  }
}

async function onDictation(event: DictationEvent): Promise<void> {
  const before = useVoice.getState().indicator;
  const next = applyDictationEvent(before, event);
  if (event.phase === "failed") {
    showIndicator(next, event);
  } else {
    showIndicator(next);
  }
  if (event.phase === "listening" && useVoice.getState().reading !== null) void stopReading();
  if (event.phase === "failed" || event.phase === "done") void refreshDictationInfo();
  if (event.phase === "failed") {
    if (event.reason === "noKey") {
      // One notice at a time: a second take without a key would only stack another.
      if (noKeyNotice !== null) return;
      noKeyNotice = failureText(event);
      const chosen = await notifyWithActions("warning", noKeyNotice, ["Set Key"]);
      noKeyNotice = null;
      if (chosen === 0) await setSpeechKey();
    } else if (event.reason !== "nothingHeard") {
      notify("error", `Voice: ${event.message ?? "dictation failed"}`);
    }
    return;
  }
  if (event.phase === "done") clearNoKeyNotice();
  if (event.phase === "done" && event.text) deliverDictation(event.text);
}

function deliverDictation(text: string): void {
  if (getSetting<boolean>("voice.commands") !== false) {
    const intent = matchIntent(text);
    if (intent) {
      void runIntent(intent, "dictation");
      return;
    }
    const spoken = matchCommandPhrase(text);
    if (spoken) {
      runSpokenCommand(spoken);
      return;
    }
    const words = paletteWords(text);
    if (words) {
      openPalette(">" + words);
      return;
    }
    const site = spokenSite(text);
    if (site) {
      notify("info", `Voice: Open ${site}`, 2500);
      openBrowser(browserAddress(site));
      return;
    }
    const message = messageBeforeSend(text);
    if (message && insertText(message)) {
      void runIntent("send", "dictation");
      return;
    }
  }
  if (insertText(text)) return;
  void copyText(text).then(() => notify("info", "Nothing takes typing here: the dictated text is on the clipboard"));
}

export async function readAloud(text: string): Promise<void> {
  const clean = text.trim();
  if (!clean) {
    notify("warning", "There is nothing to read aloud");
    return;
  }
  if (!useVoice.getState().speechAvailable) {
    // The web view's own voice, when no speech program is installed.
    const synthesis = window.speechSynthesis;
    if (!synthesis) {
      notify("warning", "No speech program is installed (espeak-ng or speech-dispatcher)");
      return;
    }
    synthesis.cancel();
    synthesis.speak(new SpeechSynthesisUtterance(clean));
    return;
  }
  try {
    const number = await api.speech.speech_say({ text: clean });
    useVoice.setState({ reading: number });
  } catch (error) {
    notify("error", `Voice: ${errorMessage(error)}`);
  }
}

export async function stopReading(): Promise<void> {
  useVoice.setState({ reading: null });
  window.speechSynthesis?.cancel();
  try {
    await api.speech.speech_stop();
  } catch {
    // Nothing was being read.
  }
}

const agentEnv: AgentEnv = {
  active: () => dockApi()?.activePanel?.id ?? null,
  agentPanes: () => (dockApi()?.panels ?? []).map((p) => p.id).filter(isAgentPane),
  actions: (paneId) => agentPaneActions(paneId),
  reveal: (paneId) => void revealPane(paneId),
};

// Runs a spoken command; answers false (with a warning) when it cannot run now.
async function runIntent(intent: Intent, origin: UtteranceOrigin): Promise<boolean> {
  if (!intentAllowed(intent, origin)) {
    notify("warning", "Voice: dialogs and approvals are answered only in the ZOLTMIRVA window", 2500);
    return false;
  }
  const dialog = useUi.getState().dialog;
  switch (intent) {
    case "yes":
    case "no": {
      if (!dialog) break;
      const primary = dialog.kind === "choose" ? dialog.buttons.find((b) => b.primary) ?? null : null;
      useUi.setState({ dialog: null });
      if (intent === "yes" && dialog.kind === "choose") dialog.answer(primary?.value ?? null);
      else if (intent === "yes" && dialog.kind === "prompt") dialog.answer(dialog.initial);
      else dialog.answer(null as never);
      return true;
    }
    case "read":
      await readAloud(textToRead());
      return true;
    case "quiet":
      await stopReading();
      return true;
    case "enter":
      pressKey("Enter");
      return true;
    case "escape":
      pressKey("Escape");
      return true;
    case "tab":
      pressKey("Tab");
      return true;
    case "up":
      pressKey("ArrowUp");
      return true;
    case "down":
      pressKey("ArrowDown");
      return true;
    case "help":
      notify("info", HELP_TEXT, 8000);
      return true;
    default:
      if (isAgentIntent(intent)) {
        try {
          if (await runAgentIntent(intent, agentEnv)) return true;
        } catch (error) {
          notify("error", `Voice: ${errorMessage(error)}`);
          return false;
        }
      }
      break;
  }
  notify("warning", `Voice: ${INTENT_SAID[intent]} is not available now`, 2500);
  return false;
}

function canRunNow(intent: Intent): boolean {
  switch (intent) {
    case "yes":
    case "no":
      return useUi.getState().dialog !== null;
    case "read":
    case "quiet":
    case "enter":
    case "escape":
    case "tab":
    case "up":
    case "down":
    case "help":
      return true;
    default:
      return isAgentIntent(intent) && agentIntentReady(intent, agentEnv);
  }
}

async function onUtterance(utterance: VoiceUtterance): Promise<void> {
  const reply = (handled: boolean, said: string | null) =>
    api.voice.voice_reply({ id: utterance.id, handled, said }).catch(() => false);
  if (getSetting<boolean>("voice.commands") === false) {
    await reply(false, null);
    return;
  }
  const intent = matchIntent(utterance.text);
  if (intent && !intentAllowed(intent, "outside")) {
    await reply(false, "Dialogs and approvals are answered only in the ZOLTMIRVA window");
    return;
  }
  const spoken = intent ? null : matchCommandPhrase(utterance.text);
  if (spoken) {
    if (!spokenCommandReady(spoken)) {
      await reply(false, `${spoken.said} is not available now`);
      return;
    }
    if (await reply(true, spoken.said)) runSpokenCommand(spoken);
    return;
  }
  const site = intent ? null : spokenSite(utterance.text);
  if (site) {
    if (await reply(true, `Open ${site}`)) openBrowser(browserAddress(site));
    return;
  }
  if (!intent || !canRunNow(intent)) {
    const words = paletteWords(utterance.text);
    if (words && (await reply(true, `Command: ${words}`))) openPalette(">" + words);
    else if (!words) await reply(false, null);
    return;
  }
  if (await reply(true, INTENT_SAID[intent])) {
    notify("info", `Voice: ${INTENT_SAID[intent]}`, 2500);
    await runIntent(intent, "outside");
  }
}

function spokenCommandReady(spoken: CommandPhrase): boolean {
  const command = getCommand(spoken.command);
  return command !== undefined && canRun(command);
}

// Runs the command a phrase names; one that cannot run now is refused in words.
function runSpokenCommand(spoken: CommandPhrase): void {
  if (!runCommand(spoken.command)) {
    notify("warning", `Voice: ${spoken.said} is not available now`, 2500);
    return;
  }
  notify("info", `Voice: ${spoken.said}`, 2500);
}

// A spoken address is a web address: "example.com" is opened over https.
function browserAddress(site: string): string {
  return /^[a-z][a-z0-9+.-]*:\/\//.test(site) ? site : `https://${site}`;
}

let started = false;

export function startVoiceListeners(): void {
  if (started || !bridgePresent()) return;
  started = true;
  trackEditableFocus();
  void Promise.all([
    listen<DictationEvent>("dictation", (event) => void onDictation(event)),
    listen<unknown>("dictation-level", (payload) =>
      useVoice.setState((s) => ({ indicator: applyLevel(s.indicator, payload) })),
    ),
    listen<number>("speech-ended", (number) => {
      if (useVoice.getState().reading === number) useVoice.setState({ reading: null });
    }),
    listen<VoiceUtterance>("voice-utterance", (utterance) => void onUtterance(utterance)),
  ])
    .then(() => {
      void refreshDictationInfo();
      window.addEventListener("focus", () => void refreshDictationInfo());
      return api.speech.speech_available();
    })
    .then((available) => useVoice.setState({ speechAvailable: available === true }))
    .catch(() => {});
}

export async function toggleDictation(): Promise<void> {
  try {
    const answer = await api.dictation.dictation_toggle();
    if (answer === "leftToOtherProgram") notify("info", "Vexmur is running and takes the dictation chord");
  } catch (error) {
    notify("error", `Voice: ${errorMessage(error)}`);
  }
}

export async function stopDictation(): Promise<void> {
  try {
    await api.dictation.dictation_stop();
  } catch (error) {
    notify("error", `Voice: ${errorMessage(error)}`);
  }
}

export async function cancelDictation(): Promise<void> {
  try {
    await api.dictation.dictation_cancel();
  } catch (error) {
    notify("error", `Voice: ${errorMessage(error)}`);
  }
}
