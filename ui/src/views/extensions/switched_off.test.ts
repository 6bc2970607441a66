import { beforeEach, describe, expect, it } from "vitest";
import { agentExtensionId, isDisabled, readDisabled, serverExtensionId, setExtensionDisabled, useExtensions } from "./switched_off";

describe("switched-off extensions", () => {
  beforeEach(() => useExtensions.setState({ disabled: ["lsp:rust"], loaded: true }));

  it("names agent engines and language servers by kind", () => {
    expect(agentExtensionId("codex")).toBe("agent:codex");
    expect(serverExtensionId("rust")).toBe("lsp:rust");
    expect(readDisabled(["agent:codex", 3, null, "lsp:x"])).toEqual(["agent:codex", "lsp:x"]);
    expect(readDisabled("agent:codex")).toEqual([]);
  });

  it("switches an engine off and on, saving the whole list each time", async () => {
    const saved: string[][] = [];
    const save = async (list: string[]) => void saved.push(list);
    expect(await setExtensionDisabled("agent:codex", true, save)).toBeNull();
    expect(isDisabled("agent:codex")).toBe(true);
    expect(await setExtensionDisabled("agent:codex", false, save)).toBeNull();
    expect(isDisabled("agent:codex")).toBe(false);
    expect(saved).toEqual([["lsp:rust", "agent:codex"], ["lsp:rust"]]);
  });

  it("puts the switch back when the save fails", async () => {
    const problem = await setExtensionDisabled("agent:codex", true, async () => {
      throw { kind: "Database", message: "disk full" };
    });
    expect(problem).toBe("Could not save: disk full");
    expect(useExtensions.getState().disabled).toEqual(["lsp:rust"]);
  });
});
