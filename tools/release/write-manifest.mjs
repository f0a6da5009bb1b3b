// Writes the update manifest (latest.json) for signed release packages.
//
//   node write-manifest.mjs OUT VERSION NOTES PUB_DATE BASE_URL PACKAGE...
//
// Each PACKAGE must have its minisign signature beside it as PACKAGE.sig. The
// package's kind, from its file name, decides its platform keys: an installed
// .deb or .rpm program looks up its own key first. The bare key is the one an
// unstamped program uses, and such a program installs an update by replacing its
// own file, so only an AppImage may stand under it.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { basename } from 'node:path';

const kinds = [
  { suffix: '.deb', keys: ['linux-x86_64-deb'] },
  { suffix: '.rpm', keys: ['linux-x86_64-rpm'] },
  { suffix: '.AppImage', keys: ['linux-x86_64-appimage', 'linux-x86_64'] },
];

const [out, version, notes, pubDate, baseUrl, ...packages] = process.argv.slice(2);
if (!out || !version || !pubDate || !baseUrl || packages.length === 0) {
  console.error('usage: write-manifest.mjs OUT VERSION NOTES PUB_DATE BASE_URL PACKAGE...');
  process.exit(2);
}
const base = new URL(baseUrl.endsWith('/') ? baseUrl : `${baseUrl}/`);
if (base.protocol !== 'https:') {
  console.error(`the download base ${base} must be an https address`);
  process.exit(1);
}

const platforms = {};
for (const file of packages) {
  const name = basename(file);
  const kind = kinds.find((k) => name.endsWith(k.suffix));
  if (!kind) {
    console.error(`${name}: not a .deb, .rpm or .AppImage`);
    process.exit(1);
  }
  const entry = {
    url: new URL(encodeURIComponent(name), base).href,
    // The program reads the signature as base64 of the whole signature file.
    signature: readFileSync(`${file}.sig`).toString('base64'),
  };
  for (const key of kind.keys) {
    if (platforms[key]) {
      console.error(`two packages for ${key}`);
      process.exit(1);
    }
    platforms[key] = entry;
  }
}

const manifest = { version, ...(notes ? { notes } : {}), pub_date: pubDate, platforms };
writeFileSync(`${out}.partial`, `${JSON.stringify(manifest, null, 2)}\n`);
renameSync(`${out}.partial`, out);
