import { describe, expect, it } from "vitest";
import { fileIconFor, folderIconFor } from "./file_icons";

describe("fileIconFor", () => {
  it.each([
    ["main.ts", "file-code", "blue"],
    ["App.TSX", "file-code", "blue"],
    ["index.mjs", "file-code", "yellow"],
    ["package.json", "package", "green"],
    ["tsconfig.json", "json", "yellow"],
    ["README.md", "book", "blue"],
    ["notes.md", "markdown", "teal"],
    ["Dockerfile", "file-code", "blue"],
    ["Dockerfile.dev", "file-code", "blue"],
    [".env.local", "key", "yellow"],
    ["photo.JPG", "file-media", "purple"],
    ["manual.pdf", "file-pdf", "red"],
    ["archive.tar.gz", "file-zip", "grey"],
    ["run.sh", "terminal", "green"],
    [".bashrc", "file", "plain"],
    ["trailing.", "file", "plain"],
    ["no_extension", "file", "plain"],
    ["data.unknownext", "file", "plain"],
  ])("%s shows %s in %s", (name, icon, tone) => {
    expect(fileIconFor(name)).toEqual({ icon, tone });
  });

  it("opens the folder icon with the folder", () => {
    expect(folderIconFor(false).icon).toBe("folder");
    expect(folderIconFor(true).icon).toBe("folder-opened");
  });
});
