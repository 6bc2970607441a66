import { describe, expect, it, vi } from "vitest";

let terminals: object[] = [];

vi.mock("../api", () => ({
  api: {
    terminal: { terminal_list: async () => terminals },
    chat: { agent_chat_list: async () => [] },
  },
}));

const { refreshSessions, useSessions } = await import("./sessions");

const shell = (lastOutputMs: number, extra: object = {}) => ({ id: 1, title: "sh", running: true, kind: "shell", agentId: null, lastOutputMs, lastOwnOutputMs: lastOutputMs, ...extra });
const agent = (lastOutputMs: number) => ({ id: 2, title: "Claude Code", running: true, kind: "agent", agentId: "claude", lastOutputMs, lastOwnOutputMs: lastOutputMs });

describe("the session poll", () => {
  it("applies a list only when something the page reads has changed", async () => {
    const cases: [string, object[], boolean][] = [
      ["the first list", [shell(100), agent(100)], true],
      ["the same list", [shell(100), agent(100)], false],
      // A flooding shell moves its output times every poll; nothing on the page reads them.
      ["a shell's output times", [shell(200), agent(100)], false],
      // An agent's output says whether it works.
      ["an agent's output times", [shell(200), agent(300)], true],
      ["a shell that ended", [shell(200, { running: false }), agent(300)], true],
    ];
    for (const [what, list, applied] of cases) {
      const before = useSessions.getState().list;
      terminals = list;
      await refreshSessions();
      expect(useSessions.getState().list !== before, what).toBe(applied);
    }
  });
});
