// axe-core, the accessibility checker, run on a page that a test drives: its source injected
// through the driver (puppeteer's evaluate, or WebDriver's executeScript), so that the page's own
// policy, which allows no script but its own, stays as users get it.
'use strict';
const fs = require('node:fs');

const kAxeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The violations of WCAG 2.2 A and AA and of axe's best practices, one line each.
const kOptions = {resultTypes: ['violations'], runOnly: {type: 'tag',
  values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice']}};

const summary = (violations) => violations.map((violation) =>
  `${violation.impact} ${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);

/** The violations axe-core finds on puppeteer's `page`, as it is now. */
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(kAxeSource);
  return summary(await page.evaluate((options) => window.axe.run(document, options).then(
    (results) => results.violations), kOptions));
}

module.exports = {axeViolations, kAxeSource, kOptions, summary};
