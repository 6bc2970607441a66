// Times headless Chromium's accessibility tree dump (Accessibility.getFullAXTree over the DevTools pipe)
// of one page, a number of rounds; prints one line of milliseconds per round and the node count.
//   node chromium_ax_tree.mjs CHROMIUM URL ROUNDS
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

const [chromium, url, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
const profile = mkdtempSync(join(tmpdir(), 'ab-outline-chromium-'));
const child = spawn(chromium, ['--headless=new', '--remote-debugging-pipe', '--no-first-run', '--no-sandbox',
                               '--disable-gpu', '--password-store=basic', `--user-data-dir=${profile}`, 'about:blank'],
                    {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});
const toBrowser = child.stdio[3];
const fromBrowser = child.stdio[4];
let next = 1;
const waiting = new Map();
const eventWaiters = [];
let buffered = Buffer.alloc(0);
fromBrowser.on('data', (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  for (let end = buffered.indexOf(0); end >= 0; end = buffered.indexOf(0)) {
    const message = JSON.parse(buffered.subarray(0, end).toString('utf8'));
    buffered = buffered.subarray(end + 1);
    if (message.id && waiting.has(message.id)) {
      const {resolve, reject} = waiting.get(message.id);
      waiting.delete(message.id);
      message.error ? reject(new Error(JSON.stringify(message.error))) : resolve(message.result);
    } else if (message.method) {
      for (const waiter of eventWaiters.splice(0)) waiter(message);
    }
  }
});
function send(method, params = {}, sessionId) {
  const id = next++;
  const message = {id, method, params};
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => waiting.set(id, {resolve, reject}));
}
function loaded(sessionId) {
  return new Promise((resolve) => {
    const watch = (message) => {
      if (message.method === 'Page.loadEventFired' && message.sessionId === sessionId) resolve();
      else eventWaiters.push(watch);
    };
    eventWaiters.push(watch);
  });
}

const timer = setTimeout(() => { console.error('chromium did not answer'); process.exit(2); }, 300000);
try {
  const {targetId} = await send('Target.createTarget', {url: 'about:blank'});
  const {sessionId} = await send('Target.attachToTarget', {targetId, flatten: true});
  await send('Page.enable', {}, sessionId);
  const done = loaded(sessionId);
  await send('Page.navigate', {url}, sessionId);
  await done;
  for (let round = 0; round < rounds; round++) {
    const start = process.hrtime.bigint();
    const tree = await send('Accessibility.getFullAXTree', {}, sessionId);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    console.log(`${ms.toFixed(1)} ${tree.nodes.length}`);
  }
  await send('Browser.close').catch(() => {});
} finally {
  clearTimeout(timer);
  child.kill();
  rmSync(profile, {recursive: true, force: true});
}
