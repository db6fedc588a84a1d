'use strict';
// The output folder of `vatcore slice` (and of `vatcore report` and `vatcore encode`) as a
// careless or hostile user leaves it: a run removes only what the earlier run listed as its
// outputs, never an input or a file it did not write, never writes through a link planted in the
// folder, holds the folder alone while it runs, and says what is true when interrupted.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { box } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { interruptHandler } = require('../lib/cli/interrupt');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-outputs-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// The fast run: a Pellix10, coarse layers, no analysis, no per-layer format.
const FAST = ['--printer', 'Pellix10', '--layer-height', '0.5', '--skip', 'mesh,islands,supports', '--format', 'none', '--quiet'];
const LIST = '.vatcore-slice-outputs.json';
const LOCK = '.vatcore-lock';

function vatcore(args, cwd = dir) {
  const r = spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function stl(file, corners = box(0, 0, 0, 4, 4, 2)) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  writeBinaryStl(file, Float32Array.from(corners));
  return file;
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  return file;
}

// What is at `file`: a link's target, a file's bytes, a folder's sorted names; null for nothing.
function seen(file) {
  let st;
  try {
    st = fs.lstatSync(file);
  } catch {
    return null;
  }
  if (st.isSymbolicLink()) return `link to ${fs.readlinkSync(file)}`;
  if (st.isDirectory()) return `folder of ${fs.readdirSync(file).sort().join(', ')}`;
  return fs.readFileSync(file).toString('base64');
}
const snapshot = (files) => Object.fromEntries(files.map((f) => [f, seen(f)]));

// A fresh folder for a case.
let made = 0;
const fresh = (name) => {
  const folder = path.join(dir, `${name}-${made++}`);
  fs.mkdirSync(folder);
  return folder;
};

// What a run leaves in `out` only while it runs: its lock and its private folder.
const leftovers = (out) => fs.readdirSync(out).filter((f) => f === LOCK || f.startsWith('.vatcore-run-'));

test('a run removes only the earlier outputs it listed, refuses before slicing what is in the way, and never follows a planted link', () => {
  const victim = write(path.join(dir, 'victim', 'precious.txt'), 'not to be overwritten\n');
  const victimFolder = path.dirname(victim);
  write(path.join(victimFolder, '1.png'), 'a picture of the user\'s\n');
  // Each case: setup(out) → { args, untouched: [files] } (before it, the folder may hold an
  // earlier run's outputs); then the exit status, the message and what must be there after.
  const cases = [
    ['the input model in layers/, out its parent', (out) => {
      const model = stl(path.join(out, 'layers', 'm.stl'));
      return { args: [model, '--out', out], untouched: [model] };
    }, 1, /^vatcore: \S+\/layers\/m\.stl is the model of this run, which vatcore does not remove or replace: move it out of the folder, or choose another --out\n$/],
    ['a drawing of the user in layers/ after a run', (out) => {
      assert.equal(vatcore(['slice', stl(path.join(out, 'cube.stl')), '--out', out, ...FAST]).status, 0);
      const drawing = write(path.join(out, 'layers', 'my-drawing.svg'), '<svg/>');
      return { args: [path.join(out, 'cube.stl'), '--out', out], untouched: [drawing, path.join(out, 'layers'), path.join(out, 'cube.v3d'), path.join(out, 'summary.json')] };
    }, 1, /^vatcore: \S+\/layers holds my-drawing\.svg, which vatcore did not write; it keeps it and does not write there: move it out of the folder, or choose another --out\n$/],
    ['a file of another format vatcore did not write', (out) => {
      const gr1 = write(path.join(out, 'cube.gr1.bin'), 'the user\'s gr1 file');
      return { args: [stl(path.join(out, 'cube.stl')), '--out', out, '--format', 'chitu'], untouched: [gr1] };
    }, 0, /^$/],
    ['temporary-like dot files of a process that is gone', (out) => {
      const dots = [write(path.join(out, '.x.partial-99999'), 'mine'), write(path.join(out, '.summary.json.partial-1'), 'mine too')];
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: dots };
    }, 0, /^$/],
    ['links at every name an older vatcore wrote through', (out) => {
      const links = [];
      for (let pid = process.pid + 1; pid < process.pid + 200; pid++) {
        for (const name of [`.top-view.png.partial-${pid}`, `.vatcore-probe-${pid}`, `.summary.json.partial-${pid}`, `.layers.partial-${pid}`]) {
          links.push(path.join(out, name));
          fs.symlinkSync(name.startsWith('.layers') ? victimFolder : victim, path.join(out, name));
        }
      }
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: links };
    }, 0, /^$/],
    ['a file of the user at an output name', (out) => {
      const mine = write(path.join(out, 'top-view.png'), 'my own picture');
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: [mine] };
    }, 1, /^vatcore: \S+\/top-view\.png is in the way and was not written by vatcore \(\.vatcore-slice-outputs\.json does not list it\): move it out of the folder, or choose another --out\n$/],
    ['a link at an output name', (out) => {
      fs.symlinkSync(victim, path.join(out, 'summary.json'));
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: [path.join(out, 'summary.json')] };
    }, 1, /summary\.json is in the way and was not written by vatcore/],
    ['outputs of a run replaced by links', (out) => {
      assert.equal(vatcore(['slice', stl(path.join(dir, 'cube.stl')), '--out', out, ...FAST]).status, 0);
      fs.rmSync(path.join(out, 'side-view.png'));
      fs.symlinkSync(victim, path.join(out, 'side-view.png'));
      fs.rmSync(path.join(out, 'layers', '1.png'));
      fs.symlinkSync(victim, path.join(out, 'layers', '1.png'));
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: [] };
    }, 0, /^$/],
    ['layers/ replaced by a link to a folder', (out) => {
      assert.equal(vatcore(['slice', stl(path.join(dir, 'cube.stl')), '--out', out, ...FAST]).status, 0);
      fs.rmSync(path.join(out, 'layers'), { recursive: true });
      fs.symlinkSync(victimFolder, path.join(out, 'layers'));
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: [path.join(out, 'layers'), path.join(out, 'cube.v3d')] };
    }, 1, /layers is in the way and was not written by vatcore/],
    ['a folder of the user at layers/, and an empty one at an output name', (out) => {
      const kept = write(path.join(out, 'layers', 'notes', 'a.txt'), 'notes');
      fs.mkdirSync(path.join(out, 'summary.json'));
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: [kept, path.join(out, 'summary.json')] };
    }, 1, /^vatcore: \S+\/layers holds notes, which vatcore did not write; it keeps it and does not write there/],
    ['a forged list of outputs naming files outside the folder and the model', (out) => {
      const model = stl(path.join(out, 'cube.stl'));
      const outside = write(path.join(dir, 'outside.txt'), 'outside');
      write(path.join(out, LIST), JSON.stringify({
        folders: ['..', 'layers'], files: ['../outside.txt', outside, 'layers/../../outside.txt', 'cube.stl', '.vatcore-lock', 'layers/x/y'],
      }));
      return { args: [model, '--out', out], untouched: [model, outside] };
    }, 0, /^$/],
    ['a list of outputs that is a link', (out) => {
      fs.symlinkSync(victim, path.join(out, LIST));
      return { args: [stl(path.join(dir, 'cube.stl')), '--out', out], untouched: [path.join(out, LIST)] };
    }, 1, /\.vatcore-slice-outputs\.json is not a file vatcore wrote: remove it \(vatcore then removes no earlier output\) or choose another --out\n$/],
  ];
  for (const [what, setup, status, message] of cases) {
    const out = fresh('case');
    const { args, untouched } = setup(out);
    const before = snapshot([...untouched, victim, path.join(victimFolder, '1.png')]);
    // The case's options after the usual ones, so that its --format wins.
    const r = vatcore(['slice', args[0], ...FAST, ...args.slice(1)]);
    assert.equal(r.status, status, `${what}: ${r.stderr}`);
    assert.match(r.stderr, message, what);
    assert.deepEqual(snapshot([...untouched, victim, path.join(victimFolder, '1.png')]), before, `${what}: untouched`);
    assert.deepEqual(leftovers(out), [], `${what}: no lock, no private folder left`);
    if (status === 0) {
      // The outputs are files of this run, listed, and nothing else of the folder is listed.
      const list = JSON.parse(fs.readFileSync(path.join(out, LIST), 'utf8'));
      for (const name of list.files) assert.ok(fs.lstatSync(path.join(out, name)).isFile(), `${what}: ${name} is a file`);
      assert.deepEqual(list.files.filter((n) => n.startsWith('layers/')).sort(), fs.readdirSync(path.join(out, 'layers')).map((n) => `layers/${n}`).sort());
      for (const name of untouched) assert.ok(!list.files.includes(path.relative(out, name)), `${what}: ${name} not listed`);
    }
  }
});

test('--out \'\' is a usage error, for slice and encode, and the current folder is left as it is', () => {
  const here = fresh('here');
  const keep = [write(path.join(here, 'layers', '1.png'), 'mine'), write(path.join(here, 'summary.json'), '{}')];
  const before = snapshot(keep);
  for (const command of [['slice', stl(path.join(dir, 'cube.stl')), ...FAST], ['encode']]) {
    const r = vatcore([...command, '--out', ''], here);
    assert.equal(r.status, 2, r.stderr);
    assert.match(r.stderr, /^vatcore: option '-o, --out <dir>' argument '' is invalid\. the output folder must be named \(use \. for the current folder\)\.\n$/);
  }
  assert.deepEqual(snapshot(keep), before);
  assert.deepEqual(fs.readdirSync(here).sort(), ['layers', 'summary.json']);
});

test('the list of outputs round trip: formats changed between runs, the input model in the folder, a user file with a format-like name', () => {
  const out = fresh('round');
  const model = stl(path.join(out, 'cube.stl'));
  const settings = write(path.join(out, 'settings.json'), JSON.stringify({ liftSpeed: 90 }));
  const theirs = write(path.join(out, 'cube.photons.bin'), 'the user\'s own photons file');
  const keep = [model, settings, theirs];
  const before = snapshot(keep);
  const run = (formats, height) => vatcore(['slice', model, '--out', out, '--settings', settings, ...FAST.slice(0, -3), '--format', formats, '--quiet',
    '--layer-height', height]);
  const first = run('chitu,gr1', '0.25');
  assert.equal(first.status, 0, first.stderr);
  const list = () => JSON.parse(fs.readFileSync(path.join(out, LIST), 'utf8'));
  assert.deepEqual(list().folders, ['layers']);
  assert.deepEqual(list().files.filter((n) => !n.startsWith('layers/')),
    ['cube.chitu.bin', 'cube.gr1.bin', 'cube.v3d', 'report.html', 'side-view.png', 'summary.json', 'top-view.png']);
  assert.equal(list().files.filter((n) => n.startsWith('layers/')).length, 8 + 2);
  // Fewer layers and another set of formats: the old gr1 file and layer images 5 to 8 go.
  const second = run('chitu', '0.5');
  assert.equal(second.status, 0, second.stderr);
  assert.deepEqual(fs.readdirSync(out).sort(), [LIST, 'cube.chitu.bin', 'cube.photons.bin', 'cube.stl', 'cube.v3d', 'layers', 'report.html',
    'settings.json', 'side-view.png', 'summary.json', 'top-view.png']);
  assert.deepEqual(fs.readdirSync(path.join(out, 'layers')).sort(), ['1.png', '2.png', '3.png', '4.png', 'parameter.cfg', 'preview.png']);
  assert.ok(!list().files.includes('cube.gr1.bin'));
  assert.deepEqual(snapshot(keep), before, 'the inputs and the user\'s file are kept');
  // The report alone replaces the report it listed, and keeps it listed.
  const report = vatcore(['report', out]);
  assert.equal(report.status, 0, report.stderr);
  assert.ok(list().files.includes('report.html'));
  assert.deepEqual(leftovers(out), []);
});

test('vatcore report and vatcore encode write the same way: a file they did not write is kept, a planted link is not followed', () => {
  const victim = write(path.join(dir, 'victim-2.txt'), 'keep me\n');
  const out = fresh('report');
  write(path.join(out, 'summary.json'), JSON.stringify({ model: 'x.stl', layers: 0 }));
  const links = [];
  for (let pid = process.pid + 1; pid < process.pid + 200; pid++) {
    links.push(path.join(out, `.report.html.partial-${pid}`));
    fs.symlinkSync(victim, links.at(-1));
  }
  const before = snapshot([victim, ...links]);
  const r = vatcore(['report', out]);
  assert.equal(r.status, 0, r.stderr);
  assert.ok(fs.lstatSync(path.join(out, 'report.html')).isFile());
  assert.deepEqual(snapshot([victim, ...links]), before);
  // A report.html of the user's: kept, the command refused in one line.
  const mine = fresh('report-mine');
  write(path.join(mine, 'summary.json'), JSON.stringify({ model: 'x.stl', layers: 0 }));
  const page = write(path.join(mine, 'report.html'), '<p>mine</p>');
  const refused = vatcore(['report', mine]);
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /^vatcore: \S+report\.html is in the way and was not written by vatcore \(\.vatcore-slice-outputs\.json does not list it\)/);
  assert.equal(fs.readFileSync(page, 'utf8'), '<p>mine</p>');
  assert.deepEqual(leftovers(mine), []);

  // encode: run twice into one folder, then into a folder holding the user's summary.json.
  const encoded = fresh('encode');
  for (let i = 0; i < 2; i++) assert.equal(vatcore(['encode', '--out', encoded]).status, 0);
  assert.ok(fs.readdirSync(encoded).includes('.vatcore-encode-outputs.json'));
  assert.ok(fs.readdirSync(encoded).includes('chitu.bin'));
  assert.deepEqual(leftovers(encoded), []);
  const theirs = fresh('encode-mine');
  const summary = write(path.join(theirs, 'summary.json'), '{"mine": true}');
  const e = vatcore(['encode', '--out', theirs]);
  assert.equal(e.status, 1);
  assert.match(e.stderr, /^vatcore: \S+summary\.json is in the way and was not written by vatcore \(\.vatcore-encode-outputs\.json does not list it\)/);
  assert.equal(fs.readFileSync(summary, 'utf8'), '{"mine": true}');
  assert.deepEqual(fs.readdirSync(theirs), ['summary.json']);
});

// A process id that no process has now: one of a child that has ended.
function deadPid() {
  const r = spawnSync(process.execPath, ['-e', 'process.stdout.write(String(process.pid))'], { encoding: 'utf8' });
  return Number(r.stdout);
}

test('one run at a time per folder: a live lock refuses in one line naming the run, a dead one is taken over with its private folder', () => {
  const model = stl(path.join(dir, 'cube.stl'));
  const out = fresh('lock');
  const lock = { pid: process.pid, host: os.hostname(), started: '2026-01-02T03:04:05.000Z', private: null };
  const cases = [
    ['a live run of this host', JSON.stringify(lock), 1,
      new RegExp(`^vatcore: another vatcore run \\(pid ${process.pid} on ${os.hostname()}, started 2026-01-02T03:04:05\\.000Z\\) is writing to \\S+; wait for it to end, or remove \\S+\\.vatcore-lock if that run is gone\\n$`)],
    ['a run of another host', JSON.stringify({ ...lock, host: 'elsewhere', pid: deadPid() }), 1, /another vatcore run \(pid \d+ on elsewhere, started/],
    ['a lock being written', '', 1, /^vatcore: \S+\.vatcore-lock names no run \(another vatcore run may be starting in \S+\); if no vatcore run is writing there, remove it\n$/],
  ];
  for (const [what, text, status, message] of cases) {
    write(path.join(out, LOCK), text);
    const r = vatcore(['slice', model, '--out', out, ...FAST]);
    assert.equal(r.status, status, what);
    assert.match(r.stderr, message, what);
    assert.equal(fs.readFileSync(path.join(out, LOCK), 'utf8'), text, `${what}: the lock is kept`);
    assert.deepEqual(fs.readdirSync(out), [LOCK], `${what}: nothing written`);
  }
  // A folder that cannot be written: refused before anything is sliced, nothing left.
  if (process.getuid?.() !== 0) {
    const closed = fresh('read-only');
    fs.chmodSync(closed, 0o555);
    const r = vatcore(['slice', model, '--out', closed, ...FAST]);
    fs.chmodSync(closed, 0o755);
    assert.equal(r.status, 1);
    assert.match(r.stderr, /^vatcore: cannot write to the output folder \S+read-only-\d+: permission denied\n$/);
    assert.deepEqual(fs.readdirSync(closed), []);
  }

  // A link at the lock's name is not followed, nor removed.
  fs.rmSync(path.join(out, LOCK));
  const targetText = JSON.stringify({ ...lock, pid: deadPid() });
  const target = write(path.join(dir, 'lock-target.txt'), targetText);
  fs.symlinkSync(target, path.join(out, LOCK));
  const linked = vatcore(['slice', model, '--out', out, ...FAST]);
  assert.equal(linked.status, 1);
  assert.match(linked.stderr, /\.vatcore-lock names no run/);
  assert.equal(fs.readlinkSync(path.join(out, LOCK)), target);
  assert.equal(fs.readFileSync(target, 'utf8'), targetText);
  assert.deepEqual(fs.readdirSync(out), [LOCK]);

  // A lock left by a killed run: its private folder goes, a folder of the same form that it does
  // not name stays, and so does the target of a link named like a private folder.
  const victimFolder = path.join(dir, 'victim-folder');
  write(path.join(victimFolder, 'keep.txt'), 'keep');
  for (const [name, privateName] of [['folder', '.vatcore-run-AbC123'], ['link', '.vatcore-run-XyZ789']]) {
    const stale = fresh(`stale-${name}`);
    if (name === 'folder') write(path.join(stale, privateName, 'layers', '1.png'), 'half');
    else fs.symlinkSync(victimFolder, path.join(stale, privateName));
    write(path.join(stale, '.vatcore-run-Other1', 'x'), 'not named in the lock');
    write(path.join(stale, LOCK), JSON.stringify({ ...lock, pid: deadPid(), private: privateName }));
    const r = vatcore(['slice', model, '--out', stale, ...FAST]);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(fs.existsSync(path.join(stale, LOCK)), false);
    assert.deepEqual(fs.readdirSync(victimFolder), ['keep.txt']);
    assert.deepEqual(fs.readdirSync(stale).filter((n) => n.startsWith('.vatcore-run-')).sort(),
      name === 'folder' ? ['.vatcore-run-Other1'] : ['.vatcore-run-Other1', privateName]);
    assert.ok(fs.existsSync(path.join(stale, 'summary.json')));
  }
});

// Starts `vatcore slice` with `args`; `onLine(child, stderr)` is called with each piece of its
// standard error. Resolves to { status, stderr }.
function started(args, onLine) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [BIN, 'slice', ...args], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      onLine(child, stderr);
    });
    child.stdout.resume();
    child.on('close', (status) => resolve({ status, stderr }));
  });
}

test('two runs into one folder at once: the second fails in one line naming the first, which succeeds', async () => {
  // 200 layers of 0.1 mm; the first run is held still (SIGSTOP) once it is slicing, so that the
  // second certainly comes while it runs.
  const model = stl(path.join(dir, 'tower.stl'), box(0, 0, 0, 2, 2, 20));
  const out = fresh('concurrent');
  const args = [model, '--out', out, '--printer', 'Pellix10', '--skip', 'mesh,islands,supports', '--format', 'chitu', '--layer-height', '0.1'];
  let second = null;
  const first = await started(args, (child, stderr) => {
    if (second || !/^slicing\+analysis: +\d+%/m.test(stderr)) return;
    child.kill('SIGSTOP');
    second = vatcore(['slice', ...args, '--quiet']);
    child.kill('SIGCONT');
  });
  assert.ok(second, 'the first run was caught while slicing');
  assert.equal(second.status, 1);
  assert.match(second.stderr, /^vatcore: another vatcore run \(pid \d+ on [^,]+, started [^)]+\) is writing to \S+concurrent-\d+; wait for it to end/);
  assert.equal(second.stderr.split('\n').length, 2, 'one line');
  assert.equal(first.status, 0, first.stderr);
  assert.ok(fs.existsSync(path.join(out, 'tower.v3d')));
  assert.deepEqual(leftovers(out), []);
});

test('Ctrl-C: a second one while cleaning up says in one line what it left, one after the outputs are in place says they are complete', async () => {
  // The handler itself, in each state.
  const events = [];
  const fake = (state, left = []) => interruptHandler(state, {
    abort: () => events.push('abort'), abandon: () => { events.push('abandon'); return left; }, write: (l) => events.push(l), exit: (s) => events.push(s),
  });
  const running = { requested: false, complete: null };
  const handler = fake(running);
  handler();
  assert.deepEqual(events.splice(0), ['abort']);
  handler();
  assert.deepEqual(events.splice(0), ['abandon',
    'vatcore: interrupted again while cleaning up; the temporary files are removed, no output was left half-written\n', 130]);
  fake({ requested: true, complete: null }, ['/o/.vatcore-run-abc123 (permission denied)'])();
  assert.deepEqual(events.splice(0), ['abandon',
    'vatcore: interrupted again while cleaning up; left /o/.vatcore-run-abc123 (permission denied): remove it by hand\n', 130]);
  fake({ requested: false, complete: '/o' })();
  assert.deepEqual(events.splice(0), ['vatcore: interrupted after the outputs were complete; they are in place in /o\n', 130]);

  // An abort once the outputs are in place does not undo the run.
  const { sliceModel } = require('../lib/pipeline');
  const controller = new AbortController();
  const out = fresh('complete');
  let placed = null;
  const summary = await sliceModel({
    model: stl(path.join(dir, 'cube.stl')),
    printer: 'Pellix10',
    out,
    layerHeight: 0.5,
    formats: [],
    skip: new Set(['mesh', 'islands', 'supports']),
    signal: controller.signal,
    progressMode: 'none',
    onComplete: (s) => {
      placed = fs.readdirSync(out).sort();
      controller.abort();
      assert.ok(s.layers > 0);
    },
  });
  assert.equal(summary.layers, 4);
  assert.deepEqual(placed, [LIST, 'cube.v3d', 'layers', 'report.html', 'side-view.png', 'summary.json', 'top-view.png']);
  assert.deepEqual(fs.readdirSync(out).sort(), placed);

  // Two Ctrl-C at once on the program: status 130, one line saying what is true, nothing left.
  const tower = stl(path.join(dir, 'tower.stl'), box(0, 0, 0, 2, 2, 20));
  const twice = fresh('twice');
  let sent = false;
  const r = await started([tower, '--out', twice, '--printer', 'Pellix10', '--skip', 'mesh,islands,supports', '--format', 'chitu', '--layer-height', '0.1'],
    (child, stderr) => {
      if (sent || !/^slicing\+analysis: +\d+%/m.test(stderr)) return;
      sent = true;
      child.kill('SIGINT');
      child.kill('SIGINT');
    });
  assert.ok(sent);
  assert.equal(r.status, 130, r.stderr);
  const last = r.stderr.trim().split('\n').filter((l) => l.startsWith('vatcore: '));
  assert.equal(last.length, 1, r.stderr);
  assert.match(last[0], /^vatcore: interrupted(; no output was left half-written| again while cleaning up; the temporary files are removed, no output was left half-written)$/);
  assert.deepEqual(fs.readdirSync(twice), []);
});
