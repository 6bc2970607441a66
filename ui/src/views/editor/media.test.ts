import { expect, it } from "vitest";
import { viewerFor } from "./media";

it.each([
  ["/w/a.PNG", "image"],
  ["/w/logo.svg", "image"],
  ["/w/clip.webm", "video"],
  ["/w/song.Mp3", "audio"],
  ["/w/doc.pdf", "pdf"],
  ["/w/main.ts", "text"],
  ["/w/Makefile", "text"],
  ["/w/.png", "text"],
])("%s opens in the %s viewer", (path, kind) => {
  expect(viewerFor(path)).toBe(kind);
});
