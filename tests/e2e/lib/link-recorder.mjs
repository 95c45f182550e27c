// Registers a desktop handler of our own for web and mail links in a
// profile's XDG folders, so the host's real link-opening path (GIO's default
// handler) runs and the test reads which URLs it was given.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const SCHEMES = ['http', 'https', 'mailto', 'tel'];

export function installLinkRecorder(profile) {
  const applications = path.join(profile.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
  const log = path.join(profile.dir, 'opened-links.txt');
  const script = path.join(profile.dir, 'record-link');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(path.join(applications, 'verdane-link-recorder.desktop'), [
    '[Desktop Entry]',
    'Type=Application',
    'Name=Link recorder',
    `Exec=${script} %u`,
    'NoDisplay=true',
    `MimeType=${SCHEMES.map((s) => `x-scheme-handler/${s};`).join('')}`,
    '',
  ].join('\n'));
  writeFileSync(path.join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]',
    ...SCHEMES.map((s) => `x-scheme-handler/${s}=verdane-link-recorder.desktop`),
    '',
  ].join('\n'));
  return {
    urls() { return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []; },
    async waitFor(url, timeoutMs = 5000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        if (this.urls().includes(url)) return;
        await sleep(50);
      }
      throw new Error(`${url} was not opened; opened: ${JSON.stringify(this.urls())}`);
    },
  };
}
