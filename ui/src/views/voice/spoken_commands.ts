// Spoken phrases beyond the intents: the product's name and politeness around a phrase, phrases that
// run a command, "open site …" and a dictated message that ends with a send phrase. All of it works
// on normalised text (see normalizePhrase).

import { matchIntent, normalizePhrase, plainLowerCase, stripAddress, TRAILING_POLITENESS } from "./model";

export interface CommandPhrase {
  command: string;
  // What is said back when the phrase is recognised.
  said: string;
  phrases: string[];
}

export const COMMAND_PHRASES: CommandPhrase[] = [
  { command: "zolt.agent.launch.claude", said: "New Claude Code agent", phrases: ["new claude", "new claude agent", "start claude", "open claude", "launch claude", "novi claude"] },
  { command: "zolt.agent.launch.codex", said: "New Codex agent", phrases: ["new codex", "new codex agent", "start codex", "open codex", "launch codex", "novi codex"] },
  { command: "zolt.agent.launch.gemini", said: "New Gemini agent", phrases: ["new gemini", "new gemini agent", "start gemini", "open gemini", "launch gemini", "novi gemini"] },
  { command: "zolt.agent.launch", said: "New agent", phrases: ["new agent", "launch agent", "start an agent", "launch an agent", "novi agent", "pokreni agenta"] },
  { command: "workbench.action.terminal.new", said: "New terminal", phrases: ["new terminal", "open terminal", "open a terminal", "novi terminal", "otvori terminal"] },
  { command: "zolt.pane.focusNext", said: "Next pane", phrases: ["next pane", "sljedeci panel", "iduci panel"] },
  { command: "zolt.pane.focusPrevious", said: "Previous pane", phrases: ["previous pane", "prethodni panel"] },
  { command: "zolt.pane.maximize", said: "Maximize pane", phrases: ["maximize", "maximize pane", "maximise", "maximise pane", "full screen pane", "uvecaj panel", "maksimiziraj"] },
  { command: "workbench.action.zoomIn", said: "Zoom in", phrases: ["zoom in", "zoom", "bigger", "make it bigger", "uvecaj", "povecaj"] },
  { command: "workbench.action.zoomOut", said: "Zoom out", phrases: ["zoom out", "smaller", "make it smaller", "umanji", "smanji"] },
  { command: "workbench.action.zoomReset", said: "Reset zoom", phrases: ["reset zoom", "normal size", "actual size", "vrati zoom", "normalna velicina"] },
  { command: "workbench.action.showCommands", said: "Command palette", phrases: ["command palette", "show commands", "commands", "naredbe", "paleta naredbi"] },
  { command: "zolt.activityBar.customize", said: "Customize the activity bar", phrases: ["customize activity bar", "customise activity bar", "prilagodi traku"] },
  { command: "workbench.action.quickOpen", said: "Go to file", phrases: ["go to file", "open file", "find file", "otvori datoteku", "idi na datoteku"] },
  { command: "workbench.view.search", said: "Find in files", phrases: ["find in files", "search", "search files", "pretrazi", "trazi"] },
  { command: "workbench.view.explorer", said: "Explorer", phrases: ["explorer", "show explorer", "files", "show files", "datoteke", "pokazi datoteke"] },
  { command: "zolt.view.workspaces", said: "Workspaces", phrases: ["workspaces", "show workspaces", "sessions", "show sessions", "radni prostori", "sesije"] },
  { command: "workbench.action.openSettings", said: "Settings", phrases: ["settings", "open settings", "preferences", "postavke", "otvori postavke"] },
  { command: "workbench.action.files.save", said: "Save", phrases: ["save", "save file", "save it", "spremi", "spremi datoteku"] },
  { command: "workbench.action.files.saveAll", said: "Save all", phrases: ["save all", "save everything", "spremi sve"] },
  { command: "zolt.agent.switchModel", said: "Switch model", phrases: ["switch model", "change model", "promijeni model"] },
  { command: "zolt.agent.changeMode", said: "Change mode", phrases: ["change mode", "switch mode", "promijeni nacin", "promijeni mod"] },
  { command: "zolt.agent.changeEffort", said: "Change effort", phrases: ["change effort", "switch effort", "promijeni trud"] },
  { command: "zolt.agent.stopAll", said: "Stop all agents", phrases: ["stop all", "stop all agents", "stop everything", "zaustavi sve", "zaustavi sve agente"] },
  { command: "zolt.agent.resumeAll", said: "Resume all agents", phrases: ["resume all", "resume all agents", "nastavi sve", "nastavi sve agente"] },
  { command: "zolt.browser.sendErrors", said: "Send the page's errors", phrases: ["send errors", "send the errors", "send errors to agent", "posalji greske"] },
  { command: "zolt.browser.sendScreenshot", said: "Send a screenshot", phrases: ["send screenshot", "send a screenshot", "send screenshot to agent", "posalji snimku", "posalji snimku zaslona"] },
  { command: "zolt.browser.reload", said: "Reload the page", phrases: ["reload", "reload page", "refresh", "refresh page", "osvjezi", "ponovno ucitaj"] },
  { command: "zolt.chat.toggleFocusView", said: "Toggle the focus view", phrases: ["focus view", "toggle focus view", "fokus"] },
  { command: "zolt.stream.toggle", said: "Toggle stream mode", phrases: ["stream mode", "toggle stream", "toggle stream mode", "nacin prijenosa"] },
  { command: "zolt.chat.attachLatestDownload", said: "Attach the latest download", phrases: ["attach latest download", "attach the latest download", "attach download", "prilozi preuzimanje"] },
  { command: "zolt.chat.attachLatestScreenshot", said: "Attach the latest screenshot", phrases: ["attach latest screenshot", "attach the latest screenshot", "attach screenshot", "prilozi snimku"] },
  { command: "zolt.chat.attachRecentFile", said: "Attach a recent file", phrases: ["attach recent file", "attach a recent file", "attach file", "prilozi datoteku"] },
  { command: "zolt.pdf.sendToAgent", said: "Send the PDF to the agent", phrases: ["send pdf", "send the pdf", "send pdf to agent", "posalji pdf"] },
  { command: "zolt.pdf.sendPages", said: "Send PDF pages", phrases: ["send pages", "send pdf pages", "send the pages", "posalji stranice"] },
  { command: "git.push", said: "Push", phrases: ["push", "git push", "push changes", "gurni", "objavi promjene"] },
  { command: "git.pull", said: "Pull", phrases: ["pull", "git pull", "pull changes", "povuci", "povuci promjene"] },
  { command: "github.show", said: "GitHub", phrases: ["github", "show github", "open github", "otvori github"] },
  { command: "zolt.browser.focusAddress", said: "Address bar", phrases: ["address bar", "focus address", "go to address", "adresna traka"] },
  { command: "zolt.browser.back", said: "Back", phrases: ["back", "go back", "browser back", "natrag", "nazad"] },
  { command: "zolt.browser.forward", said: "Forward", phrases: ["forward", "go forward", "browser forward", "naprijed"] },
  { command: "zolt.browser.open", said: "Open a browser", phrases: ["open browser", "new browser", "browser", "otvori preglednik", "novi preglednik"] },
];

const BY_PHRASE = new Map<string, CommandPhrase>();
for (const row of COMMAND_PHRASES) {
  for (const phrase of row.phrases) BY_PHRASE.set(phrase, row);
}

// The command row a spoken text names, after normalising and stripping address and politeness.
export function matchCommandPhrase(text: string): CommandPhrase | null {
  return BY_PHRASE.get(stripAddress(normalizePhrase(text))) ?? null;
}

const SITE_OPENERS = ["open site", "open website", "open the site", "open the website", "go to website", "otvori stranicu", "otvori sajt", "idi na stranicu", "idi na sajt"];
const DOT_WORDS = new Set(["dot", "tocka"]);

// Lower case without accents, keeping the marks an address is written with (".", "-", "/", ":").
function addressText(text: string): string {
  return plainLowerCase(text).replace(/[^\p{L}\p{N}.\-/:]+/gu, " ").trim();
}

// The address of "open site example dot com" (one to five words after the opener; a spoken "dot"
// between words becomes "."; words said apart are joined), or none.
export function spokenSite(text: string): string | null {
  const phrase = stripAddress(normalizePhrase(text));
  const opener = SITE_OPENERS.find((o) => phrase.startsWith(o + " "));
  if (!opener) return null;
  const light = addressText(text);
  const at = light.indexOf(opener + " ");
  if (at < 0) return null;
  let rest = light.slice(at + opener.length + 1).replace(/[.\-/:]+$/, "");
  for (let changed = true; changed; ) {
    changed = false;
    for (const words of TRAILING_POLITENESS) {
      if (rest.endsWith(" " + words)) {
        rest = rest.slice(0, -(words.length + 1)).replace(/[.\-/:]+$/, "");
        changed = true;
      }
    }
  }
  const words = rest.split(" ").filter(Boolean);
  if (words.length < 1 || words.length > 5) return null;
  let address = "";
  for (const [i, word] of words.entries()) {
    address += DOT_WORDS.has(word) && i > 0 && i < words.length - 1 ? "." : word;
  }
  return address || null;
}

// A dictated message that ends with a sentence mark and a send phrase ("Fix the tests. Send it."):
// the message before the send phrase, keeping its final mark; otherwise none.
export function messageBeforeSend(text: string): string | null {
  const trimmed = text.trim();
  const match = /^(.*[.!?])\s+([^.!?]+)[.!?]?$/su.exec(trimmed);
  if (!match) return null;
  const [, message, tail] = match;
  if (matchIntent(stripAddress(normalizePhrase(tail))) !== "send") return null;
  return message.trim() || null;
}
