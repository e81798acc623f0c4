// The browsers that the tests drive: Debian's Chromium and Firefox ESR, headless, each with a
// fresh profile of its own and its downloads going into a given folder.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const kLaunchTimeout = 60_000;

const browsers = {
  chromium: {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    options: (profile, downloads, prefs, args = []) => ({
      browser: 'chrome',
      args: [
        '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        `--user-data-dir=${profile}`, ...args,
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      ],
    }),
  },
  firefox: {
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    options: (profile, downloads, prefs) => ({
      browser: 'firefox',
      headless: true,
      userDataDir: profile,
      extraPrefsFirefox: {
        ...prefs,
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.helperApps.neverAsk.saveToDisk': 'application/zip,application/octet-stream',
        'browser.download.start_downloads_in_tmp_dir': false,
        'network.proxy.type': 0,
        'app.update.enabled': false,
        'datareporting.policy.dataSubmissionEnabled': false,
        'toolkit.telemetry.enabled': false,
      },
    }),
  },
};

/**
 * Starts `name` (chromium or firefox) with downloads going into `downloads`: the browser, and
 * the profile's folder (`profile`), removed on `close`. Firefox takes the preferences `prefs`,
 * Chromium the command line's `args`.
 */
async function launch(name, downloads, {prefs = {}, args = []} = {}) {
  const kind = browsers[name];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `archive-split-${name}-`));
  const browser = await puppeteer.launch({
    executablePath: kind.executablePath,
    headless: true,
    timeout: kLaunchTimeout,
    protocolTimeout: kLaunchTimeout,
    ...kind.options(profile, downloads, prefs, args),
  });
  if (name === 'chromium') {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  }
  return {
    browser,
    profile,
    async close() {
      await browser.close().catch(() => {});
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

module.exports = {launch, names: Object.keys(browsers)};
