#!/usr/bin/env node
// Two ways for the page to inflate a deflated entry with a bound on what is in flight, compared
// in headless Chromium and Firefox ESR, in a worker that takes the output in blocks of 4 MiB as
// the page's reader worker does:
//   stream  the browser's DecompressionStream, fed 16 KiB at a time, each piece once the output
//           of the one before is taken (as the page inflated before zlib);
//   zlib    the page's zip reader with zlib 1.3.1's inflate built for WebAssembly
//           (archive_split_inflate.wasm of the built page, --page), inflating into each block.
// For each raw deflate file: the seconds of the inflation (in the worker) and the whole
// browser's memory at its peak above the page idle with the file picked, in paired rounds
// (stream, zlib, stream, zlib, ...), each in a browser started afresh. The files, made in --out:
//   text   the 512 MB archive of bench/make_archive.py, deflated at level 6
//   ratio  1 GiB of records, each with a text of one letter 1,000,000 times, deflated to 1 MB
//
//   node bench/inflate_benchmark.js [--page build-web/web] [--runs 3]
//       [--browsers chromium,firefox] [--files text,ratio]
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..');
const testFolder = path.join(repository, 'web/test');
const {serve} = require(path.join(testFolder, 'serve.js'));
const {launch} = require(path.join(testFolder, 'browsers.js'));
const processes = require('./processes.js');
const {option} = processes;

const out = path.resolve(option('out', path.join(repository, 'bench/out')));
const pageFolder = path.resolve(option('page', path.join(repository, 'build-web/web')));
const runs = Number(option('runs', '3'));
const browserNames = option('browsers', 'chromium,firefox').split(',');
const fileNames = option('files', 'text,ratio').split(',');
const kSampleInterval = 20;
const kTimeout = 900_000;
const checked = (command, args, options = {}) =>
  processes.checked(command, args, {timeout: kTimeout, ...options});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${median(values).toFixed(2)} (${Math.min(...values).toFixed(2)}–` +
  `${Math.max(...values).toFixed(2)})`;

// The page of the benchmark: its own files, the zip reader's, and the built page's inflater.
function buildPage() {
  const page = path.join(out, 'inflate-page');
  fs.mkdirSync(page, {recursive: true});
  for (const name of ['index.html', 'worker.js']) {
    fs.copyFileSync(path.join(__dirname, 'inflate', name), path.join(page, name));
  }
  for (const name of ['crc32.js', 'spent_blocks.js', 'zip_reader.js']) {
    fs.copyFileSync(path.join(repository, 'web', name), path.join(page, name));
  }
  fs.copyFileSync(path.join(pageFolder, 'archive_split_inflate.wasm'), path.join(page, 'archive_split_inflate.wasm'));
  return page;
}

// The raw deflate file `name`, made once.
function deflated(name) {
  const file = path.join(out, `inflate-${name}.deflate`);
  if (fs.existsSync(file)) return file;
  const script = `
import re, subprocess, sys, zlib
name, file, maker = sys.argv[1], sys.argv[2], sys.argv[3]
level = 6 if name == "text" else 9
compressor = zlib.compressobj(level, zlib.DEFLATED, -15)
with open(file, "wb") as output:
    if name == "text":
        subprocess.run([sys.executable, maker, "--megabytes", "512", file + ".js"], check=True,
                       capture_output=True)
        with open(file + ".js", "rb") as text:
            while piece := text.read(1 << 20):
                output.write(compressor.compress(piece))
    else:
        subprocess.run([sys.executable, maker, "--records", "1", file + ".js"], check=True,
                       capture_output=True)
        text = open(file + ".js", "rb").read()
        first = text.index(b"\\n") + 1
        record = re.sub(rb'"full_text" : "[^"]*"', b'"full_text" : "' + b"a" * 1000000 + b'"',
                        text[first:text.rindex(b"\\n")])
        output.write(compressor.compress(text[:first] + record))
        for _ in range(1075 - 1):
            output.write(compressor.compress(b",\\n" + record))
        output.write(compressor.compress(b"\\n]"))
    output.write(compressor.flush())
`;
  checked('python3', ['-c', script, name, file, path.join(repository, 'bench/make_archive.py')]);
  fs.rmSync(`${file}.js`, {force: true});
  return file;
}

async function inflateOnce(browserName, origin, file, mode) {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-inflate-'));
  const launched = await launch(browserName, downloads);
  try {
    const page = await launched.browser.newPage();
    await page.goto(`${origin}/`);
    await (await page.$('#file')).uploadFile(file);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const pid = launched.browser.process().pid;
    const idle = processes.browserMemory(pid);
    let peak = idle;
    const sampler = setInterval(() => { peak = Math.max(peak, processes.browserMemory(pid)); }, kSampleInterval);
    const result = await page.evaluate((mode) => window.inflate(mode), mode);
    clearInterval(sampler);
    if (result.error) throw new Error(`${mode} in ${browserName}: ${result.error}`);
    return {seconds: result.milliseconds / 1000, bytes: result.bytes, aboveIdleMiB: (peak - idle) / 2 ** 20};
  } finally {
    await launched.close();
    fs.rmSync(downloads, {recursive: true, force: true});
  }
}

async function main() {
  fs.mkdirSync(out, {recursive: true});
  const page = buildPage();
  const server = await serve(page);
  try {
    console.log(`${os.cpus().length} × ${os.cpus()[0].model}; ${runs} paired rounds, medians (min–max)`);
    for (const name of fileNames) {
      const file = deflated(name);
      for (const browserName of browserNames) {
        const figures = {stream: [], zlib: []};
        for (let run = 0; run < runs; run++) {
          for (const mode of ['stream', 'zlib']) figures[mode].push(await inflateOnce(browserName, server.origin, file, mode));
        }
        const ratios = figures.stream.map((stream, i) => figures.zlib[i].seconds / stream.seconds);
        for (const mode of ['stream', 'zlib']) {
          console.log(`${name.padEnd(6)} ${browserName.padEnd(9)} ${mode.padEnd(7)} ` +
            `${(figures[mode][0].bytes / 2 ** 20).toFixed(0)} MiB out of ${(fs.statSync(file).size / 2 ** 20).toFixed(1)} MiB: ` +
            `${spread(figures[mode].map((f) => f.seconds))} s, peak above the idle page ` +
            `${spread(figures[mode].map((f) => f.aboveIdleMiB))} MiB`);
        }
        console.log(`${name.padEnd(6)} ${browserName.padEnd(9)} zlib / stream, round by round: ${spread(ratios)}`);
      }
    }
  } finally {
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
