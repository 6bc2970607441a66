'use strict';
// `workspace.fs`, `findFiles`, file watchers and the folder helpers, for the files on this machine
// (file: URIs; other schemes answer FileSystemError.Unavailable, as with no provider for them).

const fs = require('fs');
const path = require('path');

const FIND_LIMIT = 20000; // entries looked at per search, so a huge folder cannot stall the host
const SKIPPED = new Set(['.git', 'node_modules']);

// A glob as extensions pass them ("**/*.md", "{a,b}/*.json") as a regular expression on a relative path.
function globToRegExp(glob) {
  let out = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === '*') {
      if (glob[i + 1] === '*') {
        i++;
        if (glob[i + 1] === '/') {
          i++;
          out += '(?:.*/)?';
        } else out += '.*';
      } else out += '[^/]*';
    } else if (c === '?') out += '[^/]';
    else if (c === '{') out += '(?:';
    else if (c === '}') out += ')';
    else if (c === ',') out += glob.slice(0, i).lastIndexOf('{') > glob.slice(0, i).lastIndexOf('}') ? '|' : ',';
    else if (c === '[') {
      const end = glob.indexOf(']', i);
      if (end < 0) out += '\\[';
      else {
        out += `[${glob.slice(i + 1, end).replace(/^!/, '^').replace(/\\/g, '\\\\')}]`;
        i = end;
      }
    } else out += /[.+^$()|\\]/.test(c) ? `\\${c}` : c;
  }
  return new RegExp(`^${out}$`);
}

function install({ Uri, EventEmitter, classes, enums, folders }) {
  const fileOf = (uri) => {
    const value = typeof uri === 'string' ? Uri.parse(uri) : uri;
    if (!value || value.scheme !== 'file') throw classes.FileSystemError.Unavailable(value);
    return value.fsPath;
  };
  const mapped = (uri, error) => {
    if (error && error.code === 'ENOENT') return classes.FileSystemError.FileNotFound(uri);
    if (error && error.code === 'EEXIST') return classes.FileSystemError.FileExists(uri);
    if (error && error.code === 'ENOTDIR') return classes.FileSystemError.FileNotADirectory(uri);
    if (error && error.code === 'EISDIR') return classes.FileSystemError.FileIsADirectory(uri);
    if (error && (error.code === 'EACCES' || error.code === 'EPERM')) return classes.FileSystemError.NoPermissions(uri);
    return error;
  };
  const guarded = (operation) => async (uri, ...rest) => {
    try {
      return await operation(fileOf(uri), ...rest);
    } catch (error) {
      throw mapped(uri, error);
    }
  };
  const typeOf = (info) =>
    (info.isFile() ? enums.FileType.File : info.isDirectory() ? enums.FileType.Directory : enums.FileType.Unknown) |
    (info.isSymbolicLink() ? enums.FileType.SymbolicLink : 0);

  const workspaceFs = {
    stat: guarded(async (file) => {
      const link = await fs.promises.lstat(file);
      const info = link.isSymbolicLink() ? await fs.promises.stat(file).catch(() => link) : link;
      return { type: typeOf(info) | (link.isSymbolicLink() ? enums.FileType.SymbolicLink : 0), ctime: info.ctimeMs, mtime: info.mtimeMs, size: info.size };
    }),
    readDirectory: guarded(async (file) => {
      const entries = await fs.promises.readdir(file, { withFileTypes: true });
      return entries.map((entry) => [entry.name, typeOf(entry)]);
    }),
    createDirectory: guarded((file) => fs.promises.mkdir(file, { recursive: true }).then(() => undefined)),
    readFile: guarded(async (file) => new Uint8Array(await fs.promises.readFile(file))),
    writeFile: guarded((file, content) => fs.promises.writeFile(file, content).then(() => undefined)),
    delete: guarded((file, options) => fs.promises.rm(file, { recursive: !!(options && options.recursive) }).then(() => undefined)),
    rename: guarded(async (file, target, options) => {
      const to = fileOf(target);
      if (!(options && options.overwrite) && fs.existsSync(to)) throw classes.FileSystemError.FileExists(target);
      await fs.promises.rename(file, to);
    }),
    copy: guarded(async (file, target, options) => {
      await fs.promises.cp(file, fileOf(target), { recursive: true, force: !!(options && options.overwrite), errorOnExist: !(options && options.overwrite) });
    }),
    isWritableFileSystem: (scheme) => (scheme === 'file' ? true : undefined),
  };

  const patternOf = (include) => {
    if (include && typeof include === 'object' && typeof include.pattern === 'string') {
      const base = include.baseUri ? include.baseUri.fsPath : String(include.base || '');
      return { base, regex: globToRegExp(include.pattern) };
    }
    return { base: null, regex: globToRegExp(String(include || '**')) };
  };

  async function findFiles(include, exclude, maxResults, token) {
    const { base, regex } = patternOf(include);
    const excluded = exclude ? patternOf(exclude).regex : null;
    const roots = base ? [base] : folders().map((folder) => folder.uri.fsPath);
    const found = [];
    let looked = 0;
    for (const root of roots) {
      const stack = [''];
      while (stack.length && looked < FIND_LIMIT) {
        if (token && token.isCancellationRequested) return found;
        const relative = stack.pop();
        let entries;
        try {
          entries = await fs.promises.readdir(path.join(root, relative), { withFileTypes: true });
        } catch {
          continue;
        }
        for (const entry of entries) {
          looked++;
          const child = relative ? `${relative}/${entry.name}` : entry.name;
          if (entry.isDirectory()) {
            if (!SKIPPED.has(entry.name)) stack.push(child);
          } else if (entry.isFile() && regex.test(child) && !(excluded && excluded.test(child))) {
            found.push(Uri.file(path.join(root, child)));
            if (maxResults && found.length >= maxResults) return found;
          }
        }
      }
    }
    return found;
  }

  // Watchers are given but report nothing: changes made in this program reach extensions through the
  // document events instead.
  function createFileSystemWatcher() {
    const created = new EventEmitter();
    const changed = new EventEmitter();
    const deleted = new EventEmitter();
    return {
      ignoreCreateEvents: false,
      ignoreChangeEvents: false,
      ignoreDeleteEvents: false,
      onDidCreate: created.event,
      onDidChange: changed.event,
      onDidDelete: deleted.event,
      dispose: () => [created, changed, deleted].forEach((emitter) => emitter.dispose()),
    };
  }

  function getWorkspaceFolder(uri) {
    const target = uri && uri.fsPath;
    if (!target || uri.scheme !== 'file') return undefined;
    let best;
    for (const folder of folders()) {
      const root = folder.uri.fsPath;
      if ((target === root || target.startsWith(`${root}/`)) && (!best || root.length > best.uri.fsPath.length)) best = folder;
    }
    return best;
  }

  function asRelativePath(pathOrUri, includeWorkspaceFolder) {
    const uri = typeof pathOrUri === 'string' ? (pathOrUri.startsWith('/') ? Uri.file(pathOrUri) : null) : pathOrUri;
    if (!uri) return String(pathOrUri);
    const folder = getWorkspaceFolder(uri);
    if (!folder) return uri.fsPath;
    const relative = path.relative(folder.uri.fsPath, uri.fsPath);
    const many = folders().length > 1;
    return (includeWorkspaceFolder ?? many) && many ? `${folder.name}/${relative}` : relative;
  }

  return { workspaceFs, findFiles, createFileSystemWatcher, getWorkspaceFolder, asRelativePath };
}

module.exports = { install, globToRegExp };
