#!/usr/bin/env node
// The peer of the MCP flood benchmark: the official TypeScript SDK's client connected to a server that
// floods, for a given time, keeping the last 500 lines of its standard error as a log would. Prints its
// own resident memory before the connect and the most seen while the flood lasts, in KiB, as one JSON
// line: {"before", "most"}.
// Usage: sdk-flood.mjs <seconds> <program> [args...]
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [seconds, command, ...args] = process.argv.slice(2);
const rssKib = () => Math.round(process.memoryUsage.rss() / 1024);
const before = rssKib();
let most = before;
const sample = setInterval(() => { most = Math.max(most, rssKib()); }, 100);

const client = new Client({ name: 'bench', version: '1.0.0' });
const transport = new StdioClientTransport({ command, args, stderr: 'pipe' });
const log = [];
transport.stderr?.on('data', (chunk) => {
  for (const line of chunk.toString('utf8').split('\n')) {
    log.push(line);
    if (log.length > 500) log.shift();
  }
});
let errors = 0;
client.onerror = () => { errors += 1; };
const end = new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
await Promise.race([client.connect(transport, { timeout: Number(seconds) * 1000 + 60000 }).catch(() => {}), end]);
await end;
clearInterval(sample);
most = Math.max(most, rssKib());
process.stdout.write(JSON.stringify({ before, most, errors }) + '\n');
process.exit(0);
