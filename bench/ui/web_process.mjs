// The program's processes under /proc, for the benches that measure memory.
import { readdirSync, readFileSync } from "node:fs";

function processes() {
  const out = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      out.push({ pid: Number(pid), ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// The processes of one run: the program started on `dataDir` and the WebKitWebProcess beneath it.
export function findWebProcess(dataDir) {
  const all = processes();
  const program = all.find((p) => {
    try {
      return p.comm.startsWith("zoltmirva") && readFileSync(`/proc/${p.pid}/environ`, "latin1").includes(`ZOLT_DATA_DIR=${dataDir}\0`);
    } catch {
      return false;
    }
  });
  if (!program) throw new Error("the program's process was not found");
  const below = (pid) => all.filter((p) => p.ppid === pid).flatMap((p) => [p, ...below(p.pid)]);
  const web = below(program.pid).find((p) => p.comm.startsWith("WebKitWebProces"));
  if (!web) throw new Error("the program's web process was not found");
  return { program: program.pid, web: web.pid };
}

export function pssMiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) / 1024;
}

// The process's own memory: its anonymous and shared-memory pages (PSS). Unlike the whole PSS it leaves
// out the share of the libraries' and fonts' file pages, which is the library's size divided by the
// processes on the machine that map it: a web process of another program (or this program's own page
// process from before a reload) that ends doubles that share at once, tens of MiB that no pane took.
export function ownMiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0) / 1024;
  return field("Pss_Anon") + field("Pss_Shmem");
}
