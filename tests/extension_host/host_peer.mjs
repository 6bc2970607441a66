// The interface's side of the extension host, for tests of the host program itself: starts
// exthost/host.cjs under Node.js, accepts its connection, checks its token and then speaks the
// envelope over Content-Length frames.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import net from "node:net";
import { resolve } from "node:path";

export const hostScript = resolve(import.meta.dirname, "../../exthost/host.cjs");

export class HostPeer {
  static async start() {
    const token = randomBytes(16).toString("hex");
    const server = net.createServer();
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    const child = spawn(process.execPath, [hostScript], {
      env: { ...process.env, ZOLT_EXTHOST_PORT: String(server.address().port), ZOLT_EXTHOST_TOKEN: token },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const socket = await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`the host did not connect: ${stderr}`)), 20000);
      server.once("connection", (s) => {
        clearTimeout(timer);
        done(s);
      });
    });
    server.close();
    const peer = new HostPeer(child, socket);
    const handshake = await peer.next(() => true);
    if (handshake.token !== token) throw new Error("the host sent a wrong token");
    peer.messages.length = 0;
    return peer;
  }

  constructor(child, socket) {
    this.child = child;
    this.socket = socket;
    this.messages = [];
    this.waiters = [];
    this.nextId = 1;
    this.answers = new Map();
    this.replies = new Map(); // method -> (...args) => the value the host's request is answered with
    let pending = Buffer.alloc(0);
    socket.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      for (;;) {
        const end = pending.indexOf("\r\n\r\n");
        if (end < 0) return;
        const length = Number(/content-length:\s*(\d+)/i.exec(pending.subarray(0, end).toString())[1]);
        if (pending.length < end + 4 + length) return;
        const message = JSON.parse(pending.subarray(end + 4, end + 4 + length).toString("utf8"));
        pending = pending.subarray(end + 4 + length);
        this.received(message);
      }
    });
  }

  received(message) {
    if (message.t === "r" && this.answers.has(message.id)) {
      const { resolve: answer, reject } = this.answers.get(message.id);
      this.answers.delete(message.id);
      if (message.e) reject(Object.assign(new Error(message.e.message), { name: message.e.name }));
      else answer(message.v);
      return;
    }
    // The host's own requests get a null answer, as a page without the method's effects would give,
    // unless a test set an answer for the method.
    if (message.t === "q") this.send({ t: "r", id: message.id, v: this.replies.has(message.m) ? this.replies.get(message.m)(...message.a) : null });
    this.messages.push(message);
    for (const waiter of [...this.waiters]) waiter();
  }

  send(value) {
    const body = Buffer.from(JSON.stringify(value), "utf8");
    this.socket.write(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]));
  }

  call(m, a = []) {
    const id = this.nextId++;
    return new Promise((answer, reject) => {
      this.answers.set(id, { resolve: answer, reject });
      this.send({ t: "q", id, m, a });
    });
  }

  notify(m, a = []) {
    this.send({ t: "n", m, a });
  }

  // The messages (requests and notifications) of the host with method `m`, so far.
  of(m) {
    return this.messages.filter((message) => message.m === m);
  }

  // Waits for a message of the host that `match` accepts, looking at those already received first.
  next(match, timeout = 15000) {
    return new Promise((answer, reject) => {
      const look = () => {
        const found = this.messages.find(match);
        if (!found) return false;
        this.waiters = this.waiters.filter((w) => w !== look);
        clearTimeout(timer);
        answer(found);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== look);
        reject(new Error(`timed out waiting; received: ${JSON.stringify(this.messages).slice(0, 2000)}`));
      }, timeout);
      if (!look()) this.waiters.push(look);
    });
  }

  stop() {
    this.socket.destroy();
    this.child.kill("SIGKILL");
  }
}
