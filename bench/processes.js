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

/** The whole browser's memory: `root` and every process below it. */
const browserMemory = (root) =>
  descendants(root).reduce((sum, {pid}) => sum + pssOf(pid), pssOf(root));

/** The memory of the browser's processes that hold pages. */
const rendererMemory = (root) =>
  descendants(root).reduce((sum, {pid, renderer}) => sum + (renderer ? pssOf(pid) : 0), 0);

module.exports = {option, checked, descendants, pssOf, browserMemory, rendererMemory};
