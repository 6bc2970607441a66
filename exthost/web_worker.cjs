'use strict';
// `Worker` for extensions built for browsers, which start their language servers as web workers:
// each runs in a Node.js worker thread whose global scope looks like a worker's (`self`,
// `postMessage`, `onmessage`, message listeners, `importScripts`) and nothing of Node.js's: no
// `process` and no `require`, since a browser bundle that sees them takes its Node.js path and calls
// the empty stubs it carries for `os` or `fs` in place of the real modules. Only scripts inside an
// installed extension's folder are started. Threads end with the host process.

const path = require('path');
const { fileURLToPath } = require('url');
const threads = require('worker_threads');

// Runs first in the thread: the worker-like global scope, then the script. Its own names stay inside
// a function, out of the global lexical scope that the script's top-level declarations share.
const BOOTSTRAP = `(() => {
const { parentPort, workerData } = require('worker_threads');
const fs = require('fs');
const vm = require('vm');
const { fileURLToPath } = require('url');
const listeners = new Set();
globalThis.self = globalThis;
globalThis.onmessage = null;
globalThis.postMessage = (data, transfer) => parentPort.postMessage(data, transfer);
globalThis.addEventListener = (type, listener) => { if (type === 'message') listeners.add(listener); };
globalThis.removeEventListener = (type, listener) => { if (type === 'message') listeners.delete(listener); };
globalThis.close = () => parentPort.close();
globalThis.importScripts = (...urls) => {
  for (const url of urls) {
    const file = String(url).startsWith('file:') ? fileURLToPath(String(url)) : String(url);
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
  }
};
if (typeof globalThis.navigator === 'undefined') globalThis.navigator = workerData.navigator;
parentPort.on('message', (data) => {
  const event = { data, type: 'message' };
  if (typeof globalThis.onmessage === 'function') globalThis.onmessage(event);
  for (const listener of [...listeners]) listener(event);
});
// Node's own modules keep their references; only the script's view of the global scope changes.
// The script runs as a classic worker script would: at the top level of the global scope, where
// there is no module wrapper and so no \`require\`, \`module\` or \`exports\`.
delete globalThis.process;
vm.runInThisContext(fs.readFileSync(workerData.script, 'utf8'), { filename: workerData.script });
})();
`;

function install({ allowedScript, log }) {
  class Worker {
    constructor(url, options) {
      const text = String(url);
      const script = text.startsWith('file:') ? fileURLToPath(text) : path.resolve(text);
      const resolved = /\.[cm]?js$/.test(script) ? script : `${script}.js`;
      if (!allowedScript(resolved)) throw new Error(`a worker may only run a script of an installed extension: ${text}`);
      this.onmessage = null;
      this.onerror = null;
      this.onmessageerror = null;
      this._listeners = { message: new Set(), error: new Set(), messageerror: new Set() };
      const navigator = globalThis.navigator ? { userAgent: globalThis.navigator.userAgent, language: globalThis.navigator.language, platform: globalThis.navigator.platform, hardwareConcurrency: globalThis.navigator.hardwareConcurrency } : undefined;
      this._thread = new threads.Worker(BOOTSTRAP, { eval: true, workerData: { script: resolved, navigator }, name: options && options.name });
      this._thread.on('message', (data) => this._emit('message', { data, type: 'message', target: this }));
      this._thread.on('messageerror', (error) => this._emit('messageerror', { data: error, type: 'messageerror', target: this }));
      this._thread.on('error', (error) => {
        log('error', `a worker of an extension failed: ${error && error.message}`);
        this._emit('error', { error, message: error && error.message, type: 'error', target: this });
      });
    }
    _emit(type, event) {
      const handler = this[`on${type}`];
      if (typeof handler === 'function') handler.call(this, event);
      for (const listener of [...this._listeners[type]]) listener.call(this, event);
    }
    postMessage(data, transfer) {
      this._thread.postMessage(data, Array.isArray(transfer) ? transfer : undefined);
    }
    addEventListener(type, listener) {
      if (this._listeners[type] && typeof listener === 'function') this._listeners[type].add(listener);
    }
    removeEventListener(type, listener) {
      if (this._listeners[type]) this._listeners[type].delete(listener);
    }
    terminate() {
      this._thread.terminate();
    }
  }
  return { Worker };
}

module.exports = { install };
