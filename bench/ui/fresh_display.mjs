// Runs a bench round on an X server of its own. One Xvfb serving round after round is not a fair
// stage: from the third program it has served, it spends whole seconds of CPU in its own drawing
// (seen while the language-server bench ran: the server near one full core, every bridge call of the
// page waiting ~30 ms behind it, for ten completions of each later round), while three servers of
// one round each show none of it. So every round gets a new server, as a program on a desktop has.
import { spawn } from "node:child_process";

const SCREEN = "1600x1000x24";

async function startXvfb() {
  // -displayfd: the server picks a free display and writes its number once it accepts clients.
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", SCREEN, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not start")), 20000);
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    server.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended (${code}) before it started`));
    });
  });
  return { server, display };
}

// `round` runs with DISPLAY naming a new X server (the harness and xdotool read it from the
// environment); the server ends with the round.
export async function onFreshDisplay(round) {
  const { server, display } = await startXvfb();
  const before = process.env.DISPLAY;
  process.env.DISPLAY = display;
  try {
    return await round();
  } finally {
    process.env.DISPLAY = before;
    const ended = new Promise((r) => server.once("exit", r));
    server.kill("SIGTERM");
    await ended;
  }
}
