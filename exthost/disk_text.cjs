'use strict';
// A file's text read for an extension when no editor holds it: the workspace may hold anything, so no
// links are followed, only regular files are read, and only up to a size.
const fs = require('fs');

const DISK_TEXT_LIMIT = 16 * 1024 * 1024;

function readDiskText(filePath) {
  const fd = fs.openSync(filePath, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) throw new Error(`${filePath} is not a regular file`);
    if (stat.size > DISK_TEXT_LIMIT) throw new Error(`${filePath} is too large`);
    return fs.readFileSync(fd, 'utf8');
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { readDiskText, DISK_TEXT_LIMIT };
