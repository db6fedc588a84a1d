'use strict';
// An output folder vatcore writes into. One run at a time (a lock file made exclusively in the
// folder); every output written first into a private folder of the run inside it (same file
// system, so each rename into place is atomic), each file there made exclusively; and a list of
// what the run put in place, so that the next run removes exactly that and nothing else: never a
// file it did not write, never an input of the run, never through a symbolic link.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  causeOf, fileError, makeFolder, writeFile, renameInto,
} = require('../io/files');

const LOCK_NAME = '.vatcore-lock';
const PRIVATE_PREFIX = '.vatcore-run-';
// What fs.mkdtempSync makes of PRIVATE_PREFIX: six random letters and digits.
const PRIVATE_NAME = /^\.vatcore-run-[A-Za-z0-9]{6}$/;
// The list of outputs of each command (slice, encode): a command replaces only its own outputs.
const listName = (command) => `.vatcore-${command}-outputs.json`;
// Locks and lists are a few hundred bytes; anything much larger is not one.
const SMALL = 1 << 20;

// lstat of `file`, or null when there is nothing at that name.
function lstatOrNull(file) {
  try {
    return fs.lstatSync(file);
  } catch (e) {
    if (e.code === 'ENOENT' || e.code === 'ENOTDIR') return null;
    throw fileError('read', file, e);
  }
}

// Whether a process of this host with id `pid` is running (one of another user counts).
function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// The text of the small regular file `file`, read without following a link; null when `file`
// is a link, a folder or anything else.
function readSmallFile(file) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
  } catch (e) {
    if (e.code === 'ELOOP' || e.code === 'EISDIR') return null;
    throw fileError('read', file, e);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > SMALL) return null;
    return { text: fs.readFileSync(fd, 'utf8'), ino: st.ino, dev: st.dev };
  } finally {
    fs.closeSync(fd);
  }
}

// The run a lock names: { pid, host, started, private }, or null for a lock that names none
// (being written by a run that is starting, or no lock of vatcore).
function parseLock(text) {
  try {
    const lock = JSON.parse(text);
    if (lock && Number.isInteger(lock.pid) && lock.pid > 0 && typeof lock.host === 'string' && typeof lock.started === 'string') return lock;
  } catch {
    // not a lock
  }
  return null;
}

// A name in a list of outputs: a name in the folder, or one in a folder of it ("layers/7.png");
// never "." or "..", an absolute path, or a name of vatcore's own (the lock, a list, a private
// folder).
function validName(name) {
  if (typeof name !== 'string' || name.length === 0 || name.length > 255 * 2) return false;
  const parts = name.split('/');
  return parts.length <= 2 && parts.every((p) => p && p !== '.' && p !== '..' && !p.includes('\0'))
    && !parts[0].startsWith('.vatcore-');
}

// "dev:ino" → what the input is, for the files `inputs` ([{ what, file }]): the file a path
// leads to and, when the path is a link, the link itself.
function inputIds(inputs) {
  const ids = new Map();
  for (const { what, file } of inputs) {
    if (!file) continue;
    for (const stat of [fs.statSync, fs.lstatSync]) {
      try {
        const st = stat(file);
        ids.set(`${st.dev}:${st.ino}`, what);
      } catch {
        // an input that is not there is refused where it is read
      }
    }
  }
  return ids;
}

// The runs under way in this process, for abandonAll().
const open = new Set();

class OutputFolder {
  // Takes the folder `dir` for one run of `command` (made with its parents unless `make` is
  // false, then it must be there): its lock and the list of the outputs an earlier run put there.
  // Throws a one-line Error (another run holds the folder, the folder cannot be written).
  constructor(dir, command, { make = true } = {}) {
    if (typeof dir !== 'string' || dir === '') throw new Error('no output folder given');
    this.dir = make ? makeFolder(dir) : path.resolve(dir);
    this.listFile = path.join(this.dir, listName(command));
    this.lockFile = path.join(this.dir, LOCK_NAME);
    this.private = null;
    this.lock = null;
    this.lockFd = null;
    this.takeLock();
    open.add(this);
    try {
      this.listed = this.readList();
    } catch (e) {
      this.close();
      throw e;
    }
  }

  // The lock: made exclusively (never through a link); a lock of a process of this host that is
  // gone is taken over, after its private folder is removed.
  takeLock() {
    const { dir, lockFile } = this;
    for (let attempt = 0; ; attempt++) {
      try {
        this.lockFd = fs.openSync(lockFile, 'wx', 0o644);
        break;
      } catch (e) {
        if (e.code !== 'EEXIST') throw new Error(`cannot write to the output folder ${dir}: ${causeOf(e)}`);
      }
      const read = readSmallFile(lockFile);
      const held = read && parseLock(read.text);
      if (!held) {
        throw new Error(`${lockFile} names no run (another vatcore run may be starting in ${dir}); if no vatcore run is writing there, remove it`);
      }
      if (attempt > 0 || held.host !== os.hostname() || isAlive(held.pid)) {
        throw new Error(`another vatcore run (pid ${held.pid} on ${held.host}, started ${held.started}) is writing to ${dir}; `
          + `wait for it to end, or remove ${lockFile} if that run is gone`);
      }
      this.removeStaleRun(held, read);
    }
    this.lock = { pid: process.pid, host: os.hostname(), started: new Date().toISOString(), private: null };
    try {
      this.writeLock();
    } catch (e) {
      // A lock that cannot be written (a full device) is no lock: nothing of it is left.
      fs.closeSync(this.lockFd);
      this.lockFd = null;
      fs.rmSync(lockFile, { force: true });
      throw e;
    }
  }

  writeLock() {
    const text = JSON.stringify(this.lock) + '\n';
    try {
      fs.ftruncateSync(this.lockFd, 0);
      fs.writeSync(this.lockFd, text, 0);
    } catch (e) {
      throw new Error(`cannot write to the output folder ${this.dir}: ${causeOf(e)}`);
    }
  }

  // Removes what a run that is gone left (its private folder, named in its lock, when that is a
  // real folder of the right name, not a link), then its lock, if that lock is still the one read.
  removeStaleRun(held, read) {
    if (typeof held.private === 'string' && PRIVATE_NAME.test(held.private)) {
      const left = path.join(this.dir, held.private);
      const st = lstatOrNull(left);
      if (st && st.isDirectory()) {
        try {
          fs.rmSync(left, { recursive: true, force: true });
        } catch (e) {
          throw fileError('remove', left, e);
        }
      }
    }
    const now = lstatOrNull(this.lockFile);
    if (now && now.ino === read.ino && now.dev === read.dev) {
      try {
        fs.unlinkSync(this.lockFile);
      } catch (e) {
        if (e.code !== 'ENOENT') throw fileError('remove', this.lockFile, e);
      }
    }
  }

  // The list of outputs of the earlier run: { files: Set, folders: Set } of names in the folder.
  readList() {
    const listed = { files: new Set(), folders: new Set() };
    if (!lstatOrNull(this.listFile)) return listed;
    const read = readSmallFile(this.listFile);
    const fix = `remove it (vatcore then removes no earlier output) or choose another --out`;
    if (!read) throw new Error(`${this.listFile} is not a file vatcore wrote: ${fix}`);
    let list;
    try {
      list = JSON.parse(read.text);
    } catch {
      list = null;
    }
    if (!list || !Array.isArray(list.files) || !Array.isArray(list.folders)) throw new Error(`${this.listFile} is not a list of outputs: ${fix}`);
    for (const name of list.folders) if (validName(name) && !name.includes('/')) listed.folders.add(name);
    for (const name of list.files) {
      // A name in a folder counts only with its folder listed.
      if (validName(name) && (!name.includes('/') || listed.folders.has(name.split('/')[0]))) listed.files.add(name);
    }
    return listed;
  }

  // Makes room for the outputs `names` (in the folder; "layers" and the like are folders of
  // files): checks, before anything is removed, that each one there is listed as an output of
  // the earlier run, holds only what that run listed, and is no input of this run (`inputs`:
  // [{ what, file }]); then removes what is listed: everything with `all`, else only `names`.
  // Throws a one-line Error naming the first file in the way and what to do.
  clear(names, inputs = [], { all = true } = {}) {
    const { listed } = this;
    const ids = inputIds(inputs);
    const inputOf = (st) => ids.get(`${st.dev}:${st.ino}`);
    const { files, folders } = this.outputsInTheWay(names, inputOf);
    if (all) {
      const rest = this.otherListedOutputs(names, inputOf);
      files.push(...rest.files);
      folders.push(...rest.folders);
    }
    this.removeListed(files, folders);
    if (all) {
      // What is left of the earlier run is no longer its: an input of this run, or whatever took
      // the place of a listed file. The next run must not remove it.
      listed.files.clear();
      listed.folders.clear();
    }
    // The list now names only what is left of the earlier run.
    if (all || files.length || folders.length) this.writeList([]);
  }

  // The files and folders of the earlier run at the names `names`, each checked: listed, holding
  // only what was listed, and no input of this run (`inputOf(stat)` says which input a file is).
  // Returns { files, folders } (names in the folder); throws a one-line Error for the first one
  // in the way.
  outputsInTheWay(names, inputOf) {
    const { dir, listed } = this;
    const another = 'move it out of the folder, or choose another --out';
    const files = [];
    const folders = [];
    for (const name of names) {
      const file = path.join(dir, name);
      const st = lstatOrNull(file);
      if (!st) continue;
      const entries = st.isDirectory() ? fs.readdirSync(file).sort() : [];
      for (const [at, found] of [[file, st], ...entries.map((e) => [path.join(file, e), fs.lstatSync(path.join(file, e))])]) {
        const what = inputOf(found);
        if (what) throw new Error(`${at} is ${what} of this run, which vatcore does not remove or replace: ${another}`);
      }
      if (!st.isDirectory()) {
        if (!listed.files.has(name)) {
          throw new Error(`${file} is in the way and was not written by vatcore (${path.basename(this.listFile)} does not list it): ${another}`);
        }
        files.push(name);
        continue;
      }
      // A folder: everything in it must be listed (so a folder no list names is removed only
      // when it is empty).
      for (const entry of entries) {
        const inner = `${name}/${entry}`;
        if (fs.lstatSync(path.join(file, entry)).isDirectory() || !listed.files.has(inner)) {
          throw new Error(`${file} holds ${entry}, which vatcore did not write; it keeps it and does not write there: ${another}`);
        }
        files.push(inner);
      }
      folders.push(name);
    }
    return { files, folders };
  }

  // Outputs of the earlier run that this one does not make (the file of a format not asked for
  // now): { files, folders } of those still files and folders; an input, or a folder where a
  // file was listed, is left alone.
  otherListedOutputs(names, inputOf) {
    const { dir, listed } = this;
    const files = [];
    const folders = [];
    for (const name of listed.files) {
      if (names.includes(name) || names.includes(name.split('/')[0])) continue;
      const parent = name.includes('/') ? lstatOrNull(path.join(dir, name.split('/')[0])) : null;
      if (parent && !parent.isDirectory()) continue;
      const st = lstatOrNull(path.join(dir, name));
      if (st && !st.isDirectory() && !inputOf(st)) files.push(name);
    }
    for (const name of listed.folders) {
      const st = lstatOrNull(path.join(dir, name));
      if (!names.includes(name) && st && st.isDirectory()) folders.push(name);
    }
    return { files, folders };
  }

  // Removes the listed `files`, then the `folders` (a folder still holding something else is
  // left as it is), and takes what went off the list.
  removeListed(files, folders) {
    const { dir, listed } = this;
    for (const name of files) {
      try {
        fs.unlinkSync(path.join(dir, name));
      } catch (e) {
        if (e.code !== 'ENOENT') throw fileError('remove', path.join(dir, name), e);
      }
      listed.files.delete(name);
    }
    for (const name of folders) {
      try {
        fs.rmdirSync(path.join(dir, name));
        listed.folders.delete(name);
      } catch (e) {
        // A folder of the earlier run still holding something else is left as it is.
        if (e.code !== 'ENOENT' && e.code !== 'ENOTEMPTY' && e.code !== 'EEXIST') throw fileError('remove', path.join(dir, name), e);
        if (e.code === 'ENOENT') listed.folders.delete(name);
      }
    }
  }

  // Makes the run's private folder (a new random name, mode 0700) and names it in the lock;
  // returns its path (the same one on every call of a run).
  makePrivate() {
    if (this.private) return this.private;
    try {
      this.private = fs.mkdtempSync(path.join(this.dir, PRIVATE_PREFIX));
    } catch (e) {
      throw new Error(`cannot write to the output folder ${this.dir}: ${causeOf(e)}`);
    }
    this.lock.private = path.basename(this.private);
    this.writeLock();
    return this.private;
  }

  // The path of `name` in the private folder.
  temp(name) {
    return path.join(this.private, name);
  }

  // Writes the list of outputs: what is left of the earlier run and the outputs `names` of this
  // run (a folder of them with every file in it, as they are in the private folder), before any
  // of them is put in place. Written in the private folder, then renamed into place; with
  // nothing to list, the list is removed.
  writeList(names) {
    const { listed } = this;
    for (const name of names) {
      const st = this.private ? lstatOrNull(this.temp(name)) : null;
      if (st && st.isDirectory()) {
        listed.folders.add(name);
        for (const entry of fs.readdirSync(this.temp(name))) listed.files.add(`${name}/${entry}`);
      } else {
        listed.files.add(name);
      }
    }
    if (listed.files.size === 0 && listed.folders.size === 0) {
      try {
        fs.unlinkSync(this.listFile);
      } catch (e) {
        if (e.code !== 'ENOENT') throw fileError('remove', this.listFile, e);
      }
      return;
    }
    const text = JSON.stringify({ folders: [...listed.folders].sort(), files: [...listed.files].sort() }, null, 1) + '\n';
    const temp = path.join(this.makePrivate(), path.basename(this.listFile));
    writeFile(temp, text);
    renameInto(temp, this.listFile);
  }

  // Renames the outputs `names` from the private folder into place.
  place(names) {
    for (const name of names) renameInto(this.temp(name), path.join(this.dir, name));
  }

  // Removes the private folder and gives up the lock, whatever is left. Throws on a failure to
  // remove the private folder, after the lock is given up.
  close() {
    open.delete(this);
    let failure = null;
    if (this.private) {
      try {
        fs.rmSync(this.private, { recursive: true, force: true, maxRetries: 3 });
      } catch (e) {
        failure = fileError('remove', this.private, e);
      }
      this.private = null;
    }
    if (this.lockFd !== null) {
      // The lock removed only while it is still this run's own.
      const mine = fs.fstatSync(this.lockFd);
      const now = lstatOrNull(this.lockFile);
      if (now && now.ino === mine.ino && now.dev === mine.dev) fs.rmSync(this.lockFile, { force: true });
      fs.closeSync(this.lockFd);
      this.lockFd = null;
    }
    if (failure) throw failure;
  }
}

// Ends every run of this process at once, for a program that must stop now (a second Ctrl-C):
// removes their private folders and gives up their locks. Returns the paths left behind, each
// with the reason (none when everything went).
function abandonAll() {
  const left = [];
  for (const folder of [...open]) {
    const where = folder.private;
    try {
      folder.close();
    } catch (e) {
      left.push(`${where} (${causeOf(e)})`);
    }
  }
  return left;
}

module.exports = {
  OutputFolder, abandonAll, LOCK_NAME, PRIVATE_PREFIX, listName,
};
