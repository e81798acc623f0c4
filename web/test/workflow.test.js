// The repository's GitHub workflows checked against GitHub's workflow schema (SchemaStore's, as
// @action-validator/core ships it, pinned in the lockfile), and the release workflow against the
// builder's notes: it runs every check of .ci/run and attaches every asset the notes list.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {validateWorkflow} = require('@action-validator/core');
const {kRepository} = require('./fixtures.js');

const kWorkflows = path.join(kRepository, '.github/workflows');
const kRelease = path.join(kWorkflows, 'release.yml');

const errorsOf = (text) => validateWorkflow(text).errors.map((error) =>
  `${error.path ?? ''}: ${error.title}${error.detail ? ` (${error.detail})` : ''}`);

describe('the GitHub workflows', () => {
  it('each follows the workflow schema', () => {
    const files = fs.readdirSync(kWorkflows).filter((name) => /\.ya?ml$/.test(name));
    assert.ok(files.includes('release.yml'), `no release.yml in ${kWorkflows}`);
    for (const name of files) {
      assert.deepEqual(errorsOf(fs.readFileSync(path.join(kWorkflows, name), 'utf8')), [], name);
    }
  });

  it('the schema refuses a workflow with a misspelt key or event', () => {
    const release = fs.readFileSync(kRelease, 'utf8');
    for (const [from, to] of [['    steps:\n', '    step:\n'], ['  push:\n', '  pushed:\n'],
      ['    runs-on: ubuntu-24.04\n', '    runs_on: ubuntu-24.04\n']]) {
      assert.ok(release.includes(from), `release.yml has no '${from.trim()}'`);
      assert.notDeepEqual(errorsOf(release.replace(from, to)), [], `'${to.trim()}' was accepted`);
    }
  });

  it('the release runs .ci/run on a version tag and attaches every asset of the builder\'s notes', () => {
    const release = fs.readFileSync(kRelease, 'utf8');
    assert.match(release, /^ {4}tags: \["v\*"\]$/m);
    assert.match(release, /^ +bash \.ci\/run$/m);
    assert.match(release, /gh release create "\$GITHUB_REF_NAME" release\/\*/);
    assert.match(release, /uses: actions\/deploy-pages@/);
    // The assets are the names in the builder's notes' list of them, the version as a variable.
    const notes = fs.readFileSync(path.join(kRepository, 'doc/BUILDING.md'), 'utf8');
    const list = notes.slice(notes.indexOf('The release\'s assets'));
    const assets = [...list.slice(0, list.indexOf('\n\n', list.indexOf('|'))).matchAll(/^\| `([^`]+)`/gm)]
      .map((match) => match[1]);
    assert.ok(assets.length >= 7, `the builder's notes list ${assets.length} assets`);
    for (const asset of assets) {
      const named = asset.replace(/1\.0\.0/, '${VERSION}');
      assert.ok(release.includes(named) || release.includes(`build-web/${asset}`), `release.yml does not attach ${asset}`);
    }
  });
});
