import { defineConfig } from 'vite';
import { resolve } from 'node:path';

const page = (name) => resolve(import.meta.dirname, `${name}.html`);

export default defineConfig({
  publicDir: 'public',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    // No preload hints for the entry's imports: the desktop webview does not
    // reuse a preload made through its content scheme when the module loader
    // asks for the same file, so every hinted module was served twice and then
    // reported as preloaded but never used. The imports are in the entry
    // module itself, served from memory; a hint would gain nothing there.
    modulePreload: false,
    rolldownOptions: {
      input: { main: page('index'), notify: page('notify'), link: page('link') },
    },
  },
  server: { port: 5184, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.js'],
  },
});
