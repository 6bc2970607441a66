import { describe, expect, it } from "vitest";
import { encodingLabel, isEncoding, openFailureText, prepareSaveText } from "./encodings";

describe("encodings", () => {
  it("labels the four encodings and passes unknown names through", () => {
    expect(["utf8", "utf8bom", "utf16le", "utf16be"].map(encodingLabel)).toEqual([
      "UTF-8",
      "UTF-8 with BOM",
      "UTF-16 LE",
      "UTF-16 BE",
    ]);
    expect(encodingLabel("latin1")).toBe("latin1");
    expect(isEncoding("utf16be")).toBe(true);
    expect(isEncoding("UTF8")).toBe(false);
  });

  it.each([
    ["Binary", "This file is binary and cannot be shown as text."],
    ["TooLarge", "This file is too large to open in the editor."],
    ["Encoding", "This file is not UTF-8 or UTF-16 text."],
    ["NotFound", "This file no longer exists."],
    ["Io", "The file could not be opened."],
    [undefined, "The file could not be opened."],
  ])("explains a failed open of kind %s", (kind, text) => {
    expect(openFailureText(kind)).toBe(text);
  });
});

describe("prepareSaveText", () => {
  it("leaves the text alone unless asked", () => {
    expect(prepareSaveText("a  \nb", "lf", false, false)).toBe("a  \nb");
  });
  it("trims trailing blanks on every line, keeping CRLF ends", () => {
    expect(prepareSaveText("a \t\r\nb  \r\nc ", "crlf", true, false)).toBe("a\r\nb\r\nc");
  });
  it("adds a final line end in the file's style, never to an empty file", () => {
    expect(prepareSaveText("a\nb", "lf", false, true)).toBe("a\nb\n");
    expect(prepareSaveText("a\r\nb", "crlf", false, true)).toBe("a\r\nb\r\n");
    expect(prepareSaveText("a\n", "lf", false, true)).toBe("a\n");
    expect(prepareSaveText("", "lf", false, true)).toBe("");
  });
});
