#!/usr/bin/env node
// The peer of the MCP benchmark: the official TypeScript SDK's own client doing what the workbench's
// client does, against the same fake server. Prints one JSON line of milliseconds:
// {"handshake", "list", "call"}; node's own start is not counted.
// Usage: sdk-client.mjs stdio <fake-stdio-server.mjs> <result bytes>
//        sdk-client.mjs http <url> <result bytes>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [kind, target, bytes] = process.argv.slice(2);
const now = () => performance.now();

const client = new Client({ name: 'bench', version: '1.0.0' });
const transport = kind === 'stdio'
  ? new StdioClientTransport({ command: process.execPath, args: [target], stderr: 'pipe' })
  : new StreamableHTTPClientTransport(new URL(target));

const t0 = now();
await client.connect(transport);
const t1 = now();
const listed = await client.listTools();
const t2 = now();
const result = await client.callTool({ name: 'big', arguments: { size: Number(bytes) } }, undefined,
  { timeout: 600000 });
const t3 = now();
if (listed.tools.length === 0 || result.content[0].text.length !== Number(bytes)) {
  process.stderr.write('the SDK client got an unexpected answer\n');
  process.exit(1);
}
await client.close();
process.stdout.write(JSON.stringify({ handshake: t1 - t0, list: t2 - t1, call: t3 - t2 }) + '\n');
process.exit(0);
