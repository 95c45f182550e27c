// Every page of the store shows its images: each <img> and each CSS image
// of the page loads in the real web view (a missing file would come back as
// the splash page's HTML and fail to decode).
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { repoRoot, startHost } from './lib/host.mjs';

function pages() {
  const found = ['index.html'];
  for (const name of readdirSync(path.join(repoRoot, 'frontend/public'))) {
    if (name.endsWith('.html')) found.push(`public/${name}`);
  }
  return found;
}

// Collects the page's image URLs as soon as it is parsed (the splash page
// moves on after 1.6 s) and loads each in a fresh image.
const FAILED_IMAGES = `
  const done = arguments[0];
  const urls = new Set();
  for (const img of document.images) if (img.getAttribute('src')) urls.add(img.src);
  for (const element of document.querySelectorAll('*')) {
    const style = getComputedStyle(element);
    for (const value of [style.backgroundImage, style.listStyleImage, style.borderImageSource, style.content]) {
      for (const match of String(value).matchAll(/url\\("?(.*?)"?\\)/g)) {
        if (!match[1].startsWith('data:')) urls.add(new URL(match[1], location.href).href);
      }
    }
  }
  Promise.all([...urls].map((url) => new Promise((resolve) => {
    const probe = new Image();
    probe.onload = () => resolve(probe.naturalWidth > 0 ? null : url);
    probe.onerror = () => resolve(url);
    probe.src = url;
  }))).then((results) => done({ checked: urls.size, failed: results.filter(Boolean) }));
`;

describe('page images', () => {
  let host;
  before(async () => {
    host = await startHost();
    // Pages that need a session (forum, admin) send a visitor without one
    // to the login page; with a session they show themselves.
    await host.eval("localStorage.setItem('token', 'page-images-session')");
  });
  after(async () => { await host?.stop(); });

  for (const page of pages()) {
    test(`${page} has no missing image`, async () => {
      await host.open(page);
      const result = await host.evalAsync(FAILED_IMAGES);
      assert.deepEqual(result.failed, [], `${page}: ${result.failed.join(', ')}`);
    });
  }
});
