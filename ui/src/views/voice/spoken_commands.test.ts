import { describe, expect, it } from "vitest";
import { COMMAND_PHRASES, matchCommandPhrase, messageBeforeSend, spokenSite } from "./spoken_commands";
import { matchIntent, normalizePhrase, paletteWords, stripAddress } from "./model";

describe("stripAddress", () => {
  it.each([
    ["zoltmirva zoom in", "zoom in"],
    ["zolt mirva please zoom in thanks", "zoom in"],
    ["hey mirva save all hvala", "save all"],
    ["molim te spremi molim", "spremi"],
    ["please", "please"],
    ["zolt", "zolt"],
    ["thank you", "thank you"],
    ["ok mirva please new terminal thank you", "new terminal"],
  ])("%s → %s", (said, phrase) => {
    expect(stripAddress(normalizePhrase(said))).toBe(phrase);
  });
});

describe("address and politeness around intents and the palette", () => {
  it.each([
    ["Zoltmirva, send it please", "send"],
    ["molim te zaustavi agenta", "stop"],
    ["hey mirva read the answer thanks", "read"],
  ])("%s → %s", (said, intent) => {
    expect(matchIntent(said)).toBe(intent);
  });
  it("strips them before a palette command", () => {
    expect(paletteWords("Zolt, command toggle word wrap please")).toBe("toggle word wrap");
  });
});

describe("command phrases", () => {
  it("name each command once and each phrase once, none shadowed by an intent", () => {
    expect(new Set(COMMAND_PHRASES.map((r) => r.command)).size).toBe(COMMAND_PHRASES.length);
    const seen = new Set<string>();
    for (const row of COMMAND_PHRASES) {
      for (const phrase of row.phrases) {
        expect(seen.has(phrase), phrase).toBe(false);
        seen.add(phrase);
        expect(normalizePhrase(phrase), phrase).toBe(phrase);
        expect(matchIntent(phrase), phrase).toBeNull();
      }
    }
  });

  it.each([
    ["New Claude agent, please.", "zolt.agent.launch.claude"],
    ["Zoltmirva, zoom in!", "workbench.action.zoomIn"],
    ["Uvećaj", "workbench.action.zoomIn"],
    ["Spremi sve, hvala", "workbench.action.files.saveAll"],
    ["open the pod bay doors", null],
  ])("%s → %s", (said, command) => {
    expect(matchCommandPhrase(said)?.command ?? null).toBe(command);
  });
});

describe("spokenSite", () => {
  it.each([
    ["Open site example dot com.", "example.com"],
    ["zoltmirva open website example.com please", "example.com"],
    ["Otvori stranicu docs točka rs", "docs.rs"],
    ["go to website news ycombinator dot com", "newsycombinator.com"],
    ["open site", null],
    ["open site a b c d e f", null],
    ["open sesame", null],
  ])("%s → %s", (said, address) => {
    expect(spokenSite(said)).toBe(address);
  });
});

describe("messageBeforeSend", () => {
  it.each([
    ["Fix the failing test. Send it.", "Fix the failing test."],
    ["Is it done? Pošalji", "Is it done?"],
    ["Run it again! submit", "Run it again!"],
    ["Send it.", null],
    ["Fix the test and send it", null],
    ["Fix the test. Then stop.", null],
  ])("%s → %s", (said, message) => {
    expect(messageBeforeSend(said)).toBe(message);
  });
});
