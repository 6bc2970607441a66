import { describe, expect, it, vi } from "vitest";
import { ExtHostConnection } from "./connection";

const applied: string[] = [];
vi.mock("./languages_monaco", () => ({
  attachConnection: () => void applied.push("attach"),
  registerLanguageProvider: (_c: unknown, handle: number, kind: string, selector: unknown, metadata: unknown) =>
    void applied.push(`register ${handle} ${kind} ${JSON.stringify(selector)} ${JSON.stringify(metadata)}`),
  unregisterLanguageProvider: (handle: number) => void applied.push(`unregister ${handle}`),
  languageProviderChanged: (handle: number) => void applied.push(`changed ${handle}`),
  resetLanguageProviders: () => void applied.push("reset"),
}));

const { installLanguageHandlers } = await import("./handlers_languages");

const notification = (m: string, a: unknown[]) => JSON.stringify({ t: "n", m, a });
const settle = () => new Promise((done) => setTimeout(done, 20));

describe("the host's language-provider notifications", () => {
  it("reach the editor in the order they came, and not after the connection closed", async () => {
    applied.length = 0;
    const connection = new ExtHostConnection({ send: async () => null });
    installLanguageHandlers(connection);
    connection.receive(notification("languages.register", [1, "hover", [{ language: "ini" }], { extensionId: "a.b" }]));
    connection.receive(notification("languages.emitChange", [1]));
    connection.receive(notification("languages.unregister", [1]));
    await settle();
    expect(applied).toEqual(["attach", 'register 1 hover [{"language":"ini"}] {"extensionId":"a.b"}', "changed 1", "unregister 1"]);

    connection.receive(notification("languages.register", [2, "completion", ["ini"], {}]));
    connection.close("The extension host stopped");
    await settle();
    expect(applied.some((line) => line.startsWith("register 2"))).toBe(false);
  });
});
