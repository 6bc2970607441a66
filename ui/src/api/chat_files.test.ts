import { afterAll, beforeAll, describe, expect, it } from "vitest";

// What the chat file entries put on the wire: the command, its body and headers.
type Sent = { command: string; headers: Record<string, string>; body: unknown };
const sent: Sent[] = [];

beforeAll(() => {
  (globalThis as Record<string, unknown>).window = {
    __ZOLT_INTERNALS__: { invokeKey: "k", ipc: "ipc://localhost/", setHandler: () => {} },
  };
  globalThis.fetch = (async (url: string, init: { headers: Record<string, string>; body: unknown }) => {
    const command = decodeURIComponent(url.slice("ipc://localhost/".length));
    sent.push({ command, headers: init.headers, body: init.body });
    return new Response(JSON.stringify([]), { status: 200 });
  }) as typeof fetch;
});

afterAll(() => {
  delete (globalThis as Record<string, unknown>).window;
});

describe("chat file entries", () => {
  it("sends a dropped file's bytes raw with its percent-encoded name", async () => {
    const { api } = await import("./index");
    const bytes = new Uint8Array([1, 2, 3]);
    await api.chatFiles.chat_file_put(bytes, "my file/é?.png");
    const last = sent[sent.length - 1];
    expect(last.command).toBe("chat_file_put");
    expect(last.headers["Content-Type"]).toBe("application/octet-stream");
    expect(last.headers["x-zolt-name"]).toBe("my%20file%2F%C3%A9%3F.png");
    expect(last.body).toBe(bytes);
  });

  it("fills the optional arguments the commands read", async () => {
    const { api } = await import("./index");
    const cases: [() => Promise<unknown>, string, Record<string, unknown>][] = [
      [() => api.chatFiles.chat_recent_files(), "chat_recent_files", { limit: null }],
      [() => api.chatFiles.chat_recent_files({ limit: 5 }), "chat_recent_files", { limit: 5 }],
      [
        () => api.chat.agent_chat_history({ conversationId: "c", cursor: "" }),
        "agent_chat_history",
        { beforeMs: null, agentId: null, conversationId: "c", cursor: "" },
      ],
      [() => api.chatFiles.chat_file_save_text({ name: "n.txt", text: "t" }), "chat_file_save_text", { name: "n.txt", text: "t" }],
    ];
    for (const [call, command, body] of cases) {
      await call();
      const last = sent[sent.length - 1];
      expect(last.command).toBe(command);
      expect(JSON.parse(last.body as string)).toEqual(body);
    }
  });
});
