// Prepares public/fonts/g/: the woff2 files of the @fontsource families the
// pages use and one fonts.css that declares them. The pages load that sheet
// from the fixed address /fonts/g/fonts.css; the woff fallbacks are left out.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = fileURLToPath(new URL('..', import.meta.url));
const target = join(webRoot, 'public', 'fonts', 'g');
const resolvePackage = createRequire(import.meta.url).resolve;

// Each family with the weight sheets that it ships.
const families = {
  '@fontsource/inter': ['400', '500', '600', '700'],
  '@fontsource/jetbrains-mono': ['400'],
};

// One src entry: the woff2 file, optionally followed by its woff fallback.
const sourcePattern = /url\(\.\/files\/([^)]+?\.woff2)\)\s*format\('woff2'\)(\s*,\s*url\([^)]+?\.woff\)\s*format\('woff'\))?/g;

function woff2Only(sheet, packageDir, copied) {
  return sheet.replace(sourcePattern, (_whole, file) => {
    copyFileSync(join(packageDir, 'files', file), join(target, file));
    copied.add(file);
    return `url(./${file}) format('woff2')`;
  });
}

rmSync(target, { recursive: true, force: true });
mkdirSync(target, { recursive: true });

const copied = new Set();
const sheets = [];
for (const [name, weights] of Object.entries(families)) {
  const packageDir = dirname(resolvePackage(`${name}/package.json`));
  for (const weight of weights) {
    const sheet = woff2Only(readFileSync(join(packageDir, `${weight}.css`), 'utf8'), packageDir, copied);
    if (sheet.includes('.woff)')) throw new Error(`${name}/${weight}.css still names a woff file`);
    sheets.push(`/* ${name} ${weight} */\n${sheet.trim()}\n`);
  }
}
writeFileSync(join(target, 'fonts.css'), sheets.join('\n'));
console.log(`fonts: ${copied.size} woff2 files in ${target}`);
