// The loopback stand-in registry (tests/fixtures/openvsx/fake-openvsx) for end-to-end tests: started
// over a folder of packages, its API address handed to the program through ZOLT_OPENVSX_URL.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { resolve } from "node:path";
import { withTimeout } from "./harness.mjs";

const script = resolve(import.meta.dirname, "../fixtures/openvsx/fake-openvsx");

// Starts it over `root` (catalogue.json and *.vsix files, see the fixture's README); answers
// {api, origin, requests(), stop()}.
export async function startFakeRegistry(root) {
  const child = spawn("python3", [script, root], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const port = await withTimeout(
    new Promise((done, fail) => {
      lines.once("line", (line) => done(Number(line)));
      child.once("exit", (code) => fail(new Error(`the fake registry ended with ${code}`)));
    }),
    30000,
    "starting the fake registry",
  );
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    api: `${origin}/api`,
    requests: async () => (await fetch(`${origin}/_control/requests`)).json(),
    stop: () => child.kill("SIGTERM"),
  };
}
