'use strict';
// `vscode.l10n` for one extension: its message bundle for the display language, read from the folder
// its manifest names in `l10n` (bundle.l10n.<language>.json, then the language without its region),
// and `t`, which looks a message up there and fills in its {0} or {name} placeholders.

const fs = require('fs');
const path = require('path');

const BUNDLE_LIMIT = 4 * 1024 * 1024;

// A JSON file inside the extension's folder, or null: no links followed, regular files only, capped.
function readJsonInside(root, relative) {
  const full = path.resolve(root, relative);
  if (full !== root && !full.startsWith(root + path.sep)) return null;
  let fd;
  try {
    fd = fs.openSync(full, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    const info = fs.fstatSync(fd);
    if (!info.isFile() || info.size > BUNDLE_LIMIT) return null;
    const value = JSON.parse(fs.readFileSync(fd, 'utf8'));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// The candidate languages, most specific first: "pt-br" gives "pt-br", then "pt".
function languageChain(language) {
  const lower = String(language || 'en').toLowerCase();
  const chain = [lower];
  const dash = lower.indexOf('-');
  if (dash > 0) chain.push(lower.slice(0, dash));
  return chain;
}

// Bundle values are strings or {message, comment} records.
function messagesOf(bundle) {
  const out = {};
  for (const [key, value] of Object.entries(bundle || {})) {
    if (typeof value === 'string') out[key] = value;
    else if (value && typeof value.message === 'string') out[key] = value.message;
  }
  return out;
}

function loadBundle(ext, language) {
  const folder = ext && typeof ext.manifest.l10n === 'string' ? ext.manifest.l10n : null;
  if (!folder) return { bundle: undefined, file: undefined };
  for (const candidate of languageChain(language)) {
    const relative = path.join(folder, `bundle.l10n.${candidate}.json`);
    const bundle = readJsonInside(ext.dir, relative);
    if (bundle) return { bundle: messagesOf(bundle), file: path.resolve(ext.dir, relative) };
  }
  // English is the language the messages are written in; its bundle, when shipped, only repeats them.
  if (languageChain(language)[0].startsWith('en')) {
    const relative = path.join(folder, 'bundle.l10n.json');
    const bundle = readJsonInside(ext.dir, relative);
    if (bundle) return { bundle: messagesOf(bundle), file: path.resolve(ext.dir, relative) };
  }
  return { bundle: undefined, file: undefined };
}

// {0}, {1}… take positional arguments, {name} a record's member; a placeholder with nothing to put
// in stays as written.
function format(message, args) {
  if (!args || (Array.isArray(args) && args.length === 0)) return message;
  return message.replace(/\{([^{}]+)\}/g, (whole, key) => {
    const value = Array.isArray(args) ? args[Number(key)] : args[key];
    if (value === undefined || (Array.isArray(args) && !/^\d+$/.test(key))) return whole;
    return String(value);
  });
}

function createL10n(ext, language, Uri) {
  let loaded = null;
  const state = () => (loaded ||= loadBundle(ext, language));
  const lookup = (message, comment) => {
    const { bundle } = state();
    if (!bundle) return message;
    const comments = Array.isArray(comment) ? comment.join('') : comment;
    if (comments && typeof bundle[`${message}/${comments}`] === 'string') return bundle[`${message}/${comments}`];
    return typeof bundle[message] === 'string' ? bundle[message] : message;
  };
  return {
    t(first, ...rest) {
      if (first && typeof first === 'object') {
        return format(lookup(String(first.message ?? ''), first.comment), first.args);
      }
      const message = String(first ?? '');
      const args = rest.length === 1 && rest[0] && typeof rest[0] === 'object' && !Array.isArray(rest[0]) ? rest[0] : rest;
      return format(lookup(message), args);
    },
    get bundle() {
      return state().bundle;
    },
    get uri() {
      const { file } = state();
      return file ? Uri.file(file) : undefined;
    },
  };
}

// The manifest as an extension reads it back through `packageJSON`: each "%key%" string replaced from
// package.nls.<language>.json, else package.nls.json, else left as written.
function localizedManifest(dir, manifest, language) {
  const tables = [];
  for (const candidate of languageChain(language)) {
    const table = readJsonInside(dir, `package.nls.${candidate}.json`);
    if (table) tables.push(messagesOf(table));
  }
  const base = readJsonInside(dir, 'package.nls.json');
  if (base) tables.push(messagesOf(base));
  if (!tables.length) return manifest;
  const replace = (value) => {
    if (typeof value === 'string') {
      const match = /^%([^%]+)%$/.exec(value);
      if (!match) return value;
      for (const table of tables) if (typeof table[match[1]] === 'string') return table[match[1]];
      return value;
    }
    if (Array.isArray(value)) return value.map(replace);
    if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, replace(item)]));
    return value;
  };
  return replace(manifest);
}

module.exports = { createL10n, format, readJsonInside, languageChain, localizedManifest };
