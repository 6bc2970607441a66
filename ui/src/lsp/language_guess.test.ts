import { describe, expect, it } from "vitest";
import { languageOfPath } from "./language_guess";

const languages = [
  { id: "c", extensions: [".c", ".h"] },
  { id: "cpp", extensions: [".cpp", ".cc", ".hpp"] },
  { id: "typescript", extensions: [".ts"] },
  { id: "typescript-declaration", extensions: [".d.ts"] },
  { id: "dockerfile", extensions: [".dockerfile"], filenames: ["Dockerfile"] },
  { id: "plaintext", extensions: [".txt"] },
];

describe("the language of a file from its name", () => {
  it.each([
    ["/w/big.c", "c"],
    ["/w/BIG.C", "c"],
    ["/w/a.cpp", "cpp"],
    ["/w/types.d.ts", "typescript-declaration"],
    ["/w/x.ts", "typescript"],
    ["/w/Dockerfile", "dockerfile"],
    ["/w/notes.txt", "plaintext"],
    ["/w/Makefile", null],
    ["/w/.c", null],
    ["/w/c.dir/readme", null],
  ])("%s is %s", (path, id) => {
    expect(languageOfPath(path, languages)).toBe(id);
  });
});
