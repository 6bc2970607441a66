// @vitest-environment jsdom
import { beforeEach, expect, test, vi } from "vitest";

// The file commands as the documents reach them: one file on "disk", writes that can be refused.
const writes: { content: string; encoding: string }[] = [];
const refuseWrites: unknown[] = [];
const picks: unknown[] = [];
const notices: [string, string][] = [];

vi.mock("../../api", () => ({
  api: {
    fs: {
      fs_read_text: async ({ path }: { path: string }) => ({ path, content: "a\nb\n", encoding: "utf8", eol: "lf", size: 4, mtimeMs: 1 }),
      fs_write_text: async (args: { content: string; encoding: string }) => {
        const refusal = refuseWrites.shift();
        if (refusal) throw refusal;
        writes.push({ content: args.content, encoding: args.encoding });
        return { mtimeMs: 2 };
      },
    },
  },
}));
vi.mock("../../ui/notify", () => ({
  notify: (kind: string, text: string) => notices.push([kind, text]),
  pick: async () => picks.shift() ?? null,
}));
vi.mock("../common/fs_events", () => ({ onFsChanged: () => () => {} }));

const { bindText, docOf, loadDocument, releaseDocument } = await import("./documents");
const { chooseEncodingAndSave, chooseEol, saveInEncoding } = await import("./file_format");

const PATH = "/w/notes.txt";

// An editor's text as the document sees it; line ends follow what the document is told.
function editor() {
  const state = { text: "a\nb\n", saved: 0 };
  bindText(PATH, {
    getText: () => state.text,
    setText: (text) => void (state.text = text),
    markSaved: () => void state.saved++,
    setEol: (eol) => void (state.text = state.text.replace(/\r?\n/g, eol === "crlf" ? "\r\n" : "\n")),
  });
  return state;
}

beforeEach(async () => {
  releaseDocument(PATH);
  writes.length = 0;
  refuseWrites.length = 0;
  picks.length = 0;
  notices.length = 0;
  await loadDocument(PATH);
});

test("saving in another encoding writes in it and keeps it for the next save", async () => {
  editor();
  picks.push("utf16le");
  await chooseEncodingAndSave(PATH);
  expect(writes).toEqual([{ content: "a\nb\n", encoding: "utf16le" }]);
  expect(docOf(PATH)?.encoding).toBe("utf16le");
});

test("a save that fails leaves the file's encoding as it was", async () => {
  editor();
  refuseWrites.push({ kind: "PermissionDenied", message: "read-only file" });
  expect(await saveInEncoding(PATH, "utf16be")).toBe(false);
  expect(docOf(PATH)?.encoding).toBe("utf8");
  expect(notices.some(([kind, text]) => kind === "error" && text.includes("read-only file"))).toBe(true);
});

test("changing the line ends changes the text now and the file with the next save", async () => {
  const text = editor();
  picks.push("crlf");
  await chooseEol(PATH);
  expect(docOf(PATH)?.eol).toBe("crlf");
  expect(text.text).toBe("a\r\nb\r\n");
  expect(writes).toEqual([]);
  expect(await saveInEncoding(PATH, "utf8")).toBe(true);
  expect(writes).toEqual([{ content: "a\r\nb\r\n", encoding: "utf8" }]);
});

test("dismissing the choice changes nothing", async () => {
  const text = editor();
  await chooseEol(PATH);
  await chooseEncodingAndSave(PATH);
  expect(docOf(PATH)).toMatchObject({ eol: "lf", encoding: "utf8" });
  expect(text.text).toBe("a\nb\n");
  expect(writes).toEqual([]);
});
