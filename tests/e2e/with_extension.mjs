// A program started with one editor extension already installed from a fixture folder, and a trusted
// project folder holding the files given (a null text makes a folder).
import { cpSync, mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { startProgram } from "./harness.mjs";
import { openFolder, trustFolder, waitForPage } from "./views.mjs";

export async function startWithExtension({ label, fixture, id, files }) {
  const scratch = realpathSync(mkdtempSync(join(tmpdir(), `zolt-${label}-`)));
  const project = join(scratch, "project");
  mkdirSync(project);
  for (const [name, text] of Object.entries(files)) {
    const path = join(project, name);
    if (text === null) {
      mkdirSync(path, { recursive: true });
      continue;
    }
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
  }
  const dataDir = join(scratch, "data");
  const installed = join(dataDir, "extensions", id);
  cpSync(fixture, installed, { recursive: true });
  writeFileSync(join(installed, ".zolt-install.json"), JSON.stringify({ id, installedMs: 1 }));
  const program = await startProgram({ dataDir });
  await waitForPage(program.browser);
  await openFolder(program.browser, project);
  await trustFolder(program.browser);
  return { scratch, project, program, browser: program.browser };
}
