// The .deb, end to end, in a throwaway root (never the machine's /usr):
// the package of a test build (older version, test key) installs with dpkg
// into the root, its executable starts under Xvfb, finds a newer signed .deb
// at an update endpoint on loopback and installs it through the real updater
// path: pkexec → the package's own install helper (which checks the
// signature again) → dpkg, then relaunches as the new version.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startUpdateServer } from '../fakes/update-server.mjs';
import { makeProfile, repoRoot } from './lib/host.mjs';
import { TEST_VERSION, launch, prepareTestBuild, signBuild } from './lib/update-fixtures.mjs';

const NEW_VERSION = JSON.parse(readFileSync(path.join(repoRoot, 'package.json'), 'utf8')).version;

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  if (result.error) throw result.error;
  assert.equal(result.status, 0, `${command} ${args.join(' ')}:\n${result.stdout}\n${result.stderr}`);
  return result.stdout.trim();
}

function packageDeb(buildDir, outDir, { lintian }) {
  const env = {
    ...process.env, VERDANE_DEB_COMPRESSION: 'gzip', VERDANE_DEB_LEVEL: '1', ...(lintian ? {} : { VERDANE_SKIP_LINTIAN: '1' }),
  };
  return run('bash', [path.join(repoRoot, 'scripts/package-deb.sh'), buildDir, outDir], { env }).split('\n').pop();
}

// An empty dpkg database under `root`.
function makeRoot(root) {
  mkdirSync(path.join(root, 'var/lib/dpkg/info'), { recursive: true });
  mkdirSync(path.join(root, 'var/lib/dpkg/updates'), { recursive: true });
  mkdirSync(path.join(root, 'var/log'), { recursive: true });
  writeFileSync(path.join(root, 'var/lib/dpkg/status'), '');
  // The root has no libraries of its own: the machine's serve.
  return { DPKG_ROOT: root, DPKG_ADMINDIR: path.join(root, 'var/lib/dpkg'), DPKG_FORCE: 'depends,not-root,script-chrootless' };
}

function installedVersion(dpkgEnv) {
  return run('dpkg-query', ['--show', '--showformat=${Version}', 'verdane'], { env: { ...process.env, ...dpkgEnv } });
}

test('the .deb installs in a throwaway root, starts, and updates itself to a newer signed .deb', { timeout: 600000 },
  async () => {
    const profile = makeProfile();
    const server = await startUpdateServer();
    let host;
    try {
      const build = prepareTestBuild();
      const oldDeb = packageDeb(path.dirname(build.binary), path.join(profile.dir, 'old'), { lintian: false });
      const newDeb = packageDeb(path.join(repoRoot, 'out/build'), path.join(profile.dir, 'new'), { lintian: true });
      assert.match(path.basename(oldDeb), new RegExp(`^verdane_${TEST_VERSION}_[a-z0-9]+\\.deb$`));

      // What the package holds and declares.
      const listing = run('dpkg-deb', ['--contents', newDeb]);
      for (const file of ['./usr/bin/verdane', './usr/lib/verdane/install-update',
        './usr/share/applications/com.tonapp.verdane.desktop', './usr/share/metainfo/com.tonapp.verdane.metainfo.xml',
        './usr/share/polkit-1/actions/com.tonapp.verdane.install-update.policy',
        './usr/share/icons/hicolor/48x48/apps/com.tonapp.verdane.png',
        './usr/share/icons/hicolor/256x256/apps/com.tonapp.verdane.png']) {
        assert.ok(listing.includes(file), `${file} in the package`);
      }
      assert.match(run('dpkg-deb', ['--field', newDeb, 'Depends']), /libwebkit2gtk-4\.1-0 \(>= [^)]+\)/);

      const root = path.join(profile.dir, 'root');
      const dpkgEnv = makeRoot(root);
      run('dpkg', ['--install', oldDeb], { env: { ...process.env, ...dpkgEnv } });
      assert.equal(installedVersion(dpkgEnv), TEST_VERSION);
      const installed = path.join(root, 'usr/bin/verdane');
      assert.equal(run(installed, ['--version']), `verdane ${TEST_VERSION}`);
      const desktop = readFileSync(path.join(root, 'usr/share/applications/com.tonapp.verdane.desktop'), 'utf8');
      assert.match(desktop, /^StartupWMClass=com\.tonapp\.verdane$/m);

      // The newer package, signed with the test key, offered on loopback.
      const manifest = signBuild(newDeb, {
        version: NEW_VERSION, url: server.serveFile('verdane.deb', { bytes: readFileSync(newDeb) }), key: build.keys.test, format: 'deb',
      });
      server.answerCheck((url) => (url.searchParams.get('v') === TEST_VERSION ? { status: 200, json: manifest } : { status: 204 }));

      // The machine's package tools, pointed at the root: dpkg-query finds
      // the installed executable, pkexec runs the helper as the caller.
      const bin = path.join(profile.dir, 'bin');
      mkdirSync(bin);
      // Paths under the root are asked for as the package lists them.
      writeFileSync(path.join(bin, 'dpkg-query'),
        `#!/bin/bash\nroot='${root}'\nexec /usr/bin/dpkg-query --admindir='${dpkgEnv.DPKG_ADMINDIR}' "\${@/#\$root/}"\n`);
      writeFileSync(path.join(bin, 'pkexec'), [
        '#!/bin/sh',
        `printf '%s\\n' "$1" > '${profile.dir}/pkexec-helper.txt'`,
        `exec env DPKG_ROOT='${root}' DPKG_ADMINDIR='${dpkgEnv.DPKG_ADMINDIR}' DPKG_FORCE='${dpkgEnv.DPKG_FORCE}' "$@"`,
        '',
      ].join('\n'));
      for (const tool of ['dpkg-query', 'pkexec']) chmodSync(path.join(bin, tool), 0o755);

      host = launch(installed, {
        profile,
        env: { PATH: `${bin}:${process.env.PATH}`, VERDANE_UPDATE_ENDPOINT: server.url('/updates/latest.json?v={{current_version}}&b={{bundle_type}}') },
      });
      const first = await server.waitForRequest((r) => r.path === '/updates/latest.json' && r.query.v === TEST_VERSION);
      assert.equal(first.query.b, 'deb', 'the installed build knows it came from a .deb');
      await host.waitForLine((l) => l === `[updater] mise à jour ${TEST_VERSION} -> ${NEW_VERSION}`, 30000);
      // The relaunched build is the new one, and asks again as such.
      await server.waitForRequest((r) => r.path === '/updates/latest.json' && r.query.v === NEW_VERSION);
      assert.equal(installedVersion(dpkgEnv), NEW_VERSION);
      assert.equal(readFileSync(path.join(profile.dir, 'pkexec-helper.txt'), 'utf8').trim(),
        path.join(root, 'usr/lib/verdane/install-update'));
      assert.equal(run(installed, ['--version']), `verdane ${NEW_VERSION}`);
      assert.ok(statSync(installed).size > 0);
      assert.deepEqual(host.lines.filter((l) => l.startsWith('[updater]') && !/^\[updater\] mise à jour \S+ -> /.test(l)), []);
    } finally {
      await host?.stop();
      await server.close();
      profile.remove();
    }
  });

test('the install helper installs nothing whose signature does not check out', { timeout: 300000 }, async () => {
  const profile = makeProfile();
  try {
    const build = prepareTestBuild();
    const helper = path.join(path.dirname(build.binary), 'verdane-install-update');
    const deb = packageDeb(path.join(repoRoot, 'out/build'), path.join(profile.dir, 'pkg'), { lintian: false });
    const root = path.join(profile.dir, 'root');
    const dpkgEnv = makeRoot(root);
    const env = { ...process.env, ...dpkgEnv };
    const helperRun = (args) => spawnSync(helper, args, { encoding: 'utf8', env });
    const signedBy = (key, version = NEW_VERSION) => {
      const copy = path.join(profile.dir, `signed-${key === build.keys.test ? 'test' : 'other'}-${version}.deb`);
      writeFileSync(copy, readFileSync(deb));
      return signBuild(copy, { version, url: 'http://127.0.0.1/x.deb', key, format: 'deb' }).platforms['linux-x86_64-deb'].signature;
    };
    const cases = [
      ['another key', [deb, signedBy(build.keys.other)], /signée avec la clé/],
      ['another version', [deb, signedBy(build.keys.test, '9.9.9')], /signée pour la version 9\.9\.9/],
      ['not a signature', [deb, 'c2ln'], /signature/],
      ['a relative path', ['pkg.deb', signedBy(build.keys.test)], /chemin absolu attendu/],
    ];
    for (const [name, args, error] of cases) {
      const result = helperRun(['deb', ...args]);
      assert.equal(result.status, 2, name);
      assert.match(result.stderr, error, name);
      assert.equal(existsSync(path.join(root, 'usr/bin/verdane')), false, `${name}: nothing installed`);
    }
    // The right signature installs; the same package again is refused.
    const good = signedBy(build.keys.test);
    assert.equal(helperRun(['deb', deb, good]).status, 0);
    assert.equal(installedVersion(dpkgEnv), NEW_VERSION);
    const again = helperRun(['deb', deb, good]);
    assert.equal(again.status, 2);
    assert.match(again.stderr, /n'est pas plus récente/);
    await sleep(0);
  } finally {
    profile.remove();
  }
});
