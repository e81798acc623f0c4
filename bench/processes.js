// What the page's benchmarks share: their options, the commands they run, and the memory of a
// browser's processes, read from /proc.
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');

/** The value given after `--NAME` on the command line, or `fallback`. */
function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

/** Runs `command` with `args`, its output shown; throws unless it exits 0 within the timeout. */
function checked(command, args, options = {}) {
  const result = childProcess.spawnSync(command, args, {stdio: 'inherit', timeout: 900_000, ...options});
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} failed`);
}

/**
 * The processes below `root`, each with whether it holds pages (Chromium's renderers, Firefox's
 * content processes for tabs).
 */
function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const child of children.get(pid) || []) {
      let command = '';
      try {
        command = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
      } catch {
        continue;
      }
      // Chromium writes its arguments over as one line; Firefox keeps them apart.
      const renderer = /(^|[\s\0])(--type=renderer|-isForBrowser)([\s\0]|$)/.test(command);
      found.push({pid: child, renderer});
      walk(child);
    }
  };
  walk(root);
  return found;
}

/** The resident memory of `pid` in bytes: its proportional share of shared pages included once. */
function pssOf(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
  } catch {
    return 0;
  }
}

/**
 * The resident memory of `pid` in bytes, split as the kernel counts it: `pss` the whole
 * proportional share, `anon` that of its anonymous pages (the heaps, the buffers it made),
 * `file` that of the files it maps (libraries, and any file mapped for reading or writing) and
 * `shmem` that of shared memory (buffers passed between the browser's processes).
 */
function memoryOf(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number((new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup) || [0, 0])[1]) * 1024;
    return {pss: field('Pss'), anon: field('Pss_Anon'), file: field('Pss_File'), shmem: field('Pss_Shmem')};
  } catch {
    return {pss: 0, anon: 0, file: 0, shmem: 0};
  }
}

/**
 * What `pid` is in its browser: Firefox's child processes end their command line with their
 * kind (tab, gpu, rdd, socket, utility...), or, started by its fork server, say it in their
 * name ("Web Content", "Isolated Web Co", "RDD Process"...); Chromium's say `--type=`.
 */
function kindOf(pid) {
  try {
    const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const args = command.split('\0').filter(Boolean);
    // Chromium writes its arguments over as one line.
    const type = /(?:^|[\s\0])--type=([^\s\0]+)/.exec(command);
    if (type) return type[1];
    if (args.includes('-contentproc')) return args[args.length - 1];
    // Firefox's fork server starts the others with its own command line: their name tells them.
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim().replace(/\s+/g, '-');
  } catch {
    return 'gone';  // the process ended meanwhile
  }
}

/**
 * The memory of `root` and every process below it, as memoryOf() splits it: `each` process's,
 * keyed by its kind and pid ("Isolated-Web-Co:1234"), and the `total`.
 */
function sample(root) {
  const each = new Map();
  const total = {pss: 0, anon: 0, file: 0, shmem: 0};
  for (const pid of [root, ...descendants(root).map((found) => found.pid)]) {
    const memory = memoryOf(pid);
    each.set(`${kindOf(pid)}:${pid}`, memory);
    for (const name of Object.keys(total)) total[name] += memory[name];
  }
  return {each, total};
}

/** The whole browser's memory: `root` and every process below it. */
const browserMemory = (root) =>
  descendants(root).reduce((sum, {pid}) => sum + pssOf(pid), pssOf(root));

/** The memory of the browser's processes that hold pages. */
const rendererMemory = (root) =>
  descendants(root).reduce((sum, {pid, renderer}) => sum + (renderer ? pssOf(pid) : 0), 0);

module.exports = {option, checked, descendants, pssOf, memoryOf, kindOf, sample, browserMemory, rendererMemory};
