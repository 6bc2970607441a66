import { describe, expect, it } from "vitest";
import { deleteQuestion, validateNewName } from "./names";

describe("validateNewName", () => {
  const siblings = ["README.md", "src"];
  it.each([
    ["", "A name is required."],
    ["a<b", 'Names cannot contain < > : " / \\ | ? *.'],
    ["a/b", 'Names cannot contain < > : " / \\ | ? *.'],
    ["tab\there", 'Names cannot contain < > : " / \\ | ? *.'],
    ["what?", 'Names cannot contain < > : " / \\ | ? *.'],
    ["name.", "Names cannot end with a dot or space."],
    ["name ", "Names cannot end with a dot or space."],
    ["CON", "That name is reserved on Windows."],
    ["lpt9.txt", "That name is reserved on Windows."],
    ["readme.MD", '"readme.MD" already exists here.'],
    ["SRC", '"SRC" already exists here.'],
  ])("refuses %j", (name, message) => {
    expect(validateNewName(name, siblings)).toBe(message);
  });

  it.each(["notes.txt", ".gitignore", "console.log", "com10", "a b"])("accepts %j", (name) => {
    expect(validateNewName(name, siblings)).toBeNull();
  });

  it("lets a rename keep the name or change only its case", () => {
    expect(validateNewName("readme.md", siblings, "README.md")).toBeNull();
    expect(validateNewName("src", siblings, "README.md")).toBe('"src" already exists here.');
  });
});

describe("deleteQuestion", () => {
  it("names one entry and counts several", () => {
    expect(deleteQuestion(["a.txt"], false)).toEqual({
      title: "Move to Trash",
      message: 'Move "a.txt" to the Trash? You can restore it from there.',
      button: "Move to Trash",
    });
    expect(deleteQuestion(["a", "b", "c"], true)).toEqual({
      title: "Delete permanently",
      message: "Permanently delete 3 items? This cannot be undone.",
      button: "Delete Permanently",
    });
  });
});
