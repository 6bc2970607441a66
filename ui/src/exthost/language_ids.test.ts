import { describe, expect, it } from "vitest";
import { languageIds } from "./language_ids";

describe("language ids", () => {
  it("lists each language once, in the order first registered", () => {
    expect(languageIds([{ id: "c" }, { id: "cpp" }, { id: "json" }, { id: "c" }, { id: "cpp" }])).toEqual(["c", "cpp", "json"]);
  });
});
