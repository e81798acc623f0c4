// WebKitGTK's MiniBrowser driven through Debian's WebKitWebDriver and selenium-webdriver, for
// the page's WebKit suite and its benchmark.
'use strict';
const childProcess = require('node:child_process');
const net = require('node:net');

const kDriver = '/usr/bin/WebKitWebDriver';
const kBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/**
 * A MiniBrowser started through a WebKitWebDriver of its own, with `timeout` milliseconds for
 * scripts and page loads: `{driver, quit()}`. Throws if the WebDriver ends or does not listen
 * within 10 seconds.
 */
async function startWebKit(timeout) {
  const {Builder} = require('selenium-webdriver');
  const port = await freePort();
  const driverProcess = childProcess.spawn(kDriver, [`--port=${port}`, '--host=127.0.0.1'],
    {stdio: 'ignore'});
  const quit = async (driver) => {
    await driver?.quit().catch(() => {});
    driverProcess.kill();
  };
  try {
    const started = Date.now();
    for (;;) {
      const up = await new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
        socket.on('error', () => resolve(false));
      });
      if (up) break;
      if (driverProcess.exitCode !== null) throw new Error('WebKitWebDriver ended at start');
      if (Date.now() - started > 10_000) throw new Error('WebKitWebDriver did not listen in time');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
      'browserName': 'MiniBrowser',
      'webkitgtk:browserOptions': {binary: kBrowser, args: ['--automation']},
    }).build();
    await driver.manage().setTimeouts({script: timeout, pageLoad: timeout});
    return {driver, quit: () => quit(driver)};
  } catch (error) {
    await quit(null);
    throw error;
  }
}

module.exports = {kDriver, kBrowser, startWebKit};
