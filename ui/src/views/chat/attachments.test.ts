import { describe, expect, it } from "vitest";
import { base64OfBytes, outgoingMessage, pastedTextFile, pastedTextName, takesInline, type Attachment, type ChatFile } from "./attachments";

const file = (over: Partial<ChatFile>): ChatFile => ({
  path: "/data/chats/files/abc/x",
  name: "x",
  size: 1,
  kind: "other",
  mediaType: "application/octet-stream",
  copied: true,
  text: null,
  textChars: 0,
  textLines: 0,
  textPath: null,
  parts: null,
  ...over,
});

describe("outgoingMessage", () => {
  it("sends images inline, PDFs as documents and names other files in the text", () => {
    const attachments: Attachment[] = [
      { kind: "image", id: 1, name: "shot.png", mediaType: "image/png", data: "AAAA", size: 3 },
      { kind: "file", id: 2, file: file({ name: "spec.pdf", path: "/f/spec.pdf", kind: "pdf", mediaType: "application/pdf" }) },
      { kind: "file", id: 3, file: file({ name: "notes.md", path: "/f/notes.md", kind: "text", text: "# Notes\n```js\nx\n```" }) },
      { kind: "file", id: 4, file: file({ name: "big.xlsx", path: "/f/big.xlsx", kind: "excel", parts: "3 sheets", textPath: "/f/t/big.txt" }) },
    ];
    const out = outgoingMessage("  look at these  ", attachments);
    expect(out.images).toEqual([{ mediaType: "image/png", data: "AAAA" }]);
    expect(out.documents).toEqual(["/f/spec.pdf"]);
    expect(out.text).toBe(
      'look at these\n\nAttached file "notes.md": /f/notes.md\n````\n# Notes\n```js\nx\n```\n````\n\nAttached file "big.xlsx, 3 sheets": /f/big.xlsx (its text: /f/t/big.txt)',
    );
  });

  it("gives a message of attachments alone a text, since the agent needs one", () => {
    const image: Attachment = { kind: "image", id: 1, name: "a.png", mediaType: "image/png", data: "AA", size: 1 };
    expect(outgoingMessage(" ", [image]).text).toBe("See the attached files.");
    expect(outgoingMessage(" ", []).text).toBe("");
  });
});

describe("limits and names", () => {
  it.each([
    ["image/png", 10, true],
    ["image/webp", 5 * 1024 * 1024, true],
    ["image/png", 5 * 1024 * 1024 + 1, false],
    ["image/bmp", 10, false],
    ["IMAGE/PNG", 10, false],
  ])("%s of %d bytes goes inline: %s", (type, size, inline) => {
    expect(takesInline(type, size)).toBe(inline);
  });

  it("describes pasted text kept as a file", () => {
    expect(pastedTextName(new Date(2026, 0, 2, 3, 4, 5))).toBe("pasted-20260102-030405.txt");
    expect(pastedTextFile("/p/t.txt", "t.txt", "é\nb\n")).toMatchObject({ size: 5, textChars: 4, textLines: 2, textPath: "/p/t.txt", kind: "text" });
  });

  it("writes bytes as base64, also past one chunk", () => {
    expect(base64OfBytes(new Uint8Array([104, 105]))).toBe("aGk=");
    const big = new Uint8Array(70000).fill(65);
    expect(atob(base64OfBytes(big))).toBe("A".repeat(70000));
  });
});
