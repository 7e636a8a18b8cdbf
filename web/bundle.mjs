// Makes the built page (web/dist, or the folder given) into one file,
// smd-reflect.html beside it, that works opened from a file and offline:
// the page's scripts bundled into one inline script; the workers' code
// carried in it as text, started from Blob URLs; the WebAssembly in the
// mirroring worker's code as base64.
//   node web/bundle.mjs [DIST]     (build.sh runs it)
import {readFileSync, writeFileSync} from 'node:fs';
import {join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import * as esbuild from 'esbuild';

const webDir = resolve(fileURLToPath(import.meta.url), '..');
const dist = resolve(process.argv[2] || join(webDir, 'dist'));
const html = readFileSync(join(dist, 'index.html'), 'utf8');

// The page's import map, which the bundle resolves as the browser would.
const importMap = html.match(/<script type="importmap">(.*?)<\/script>\n/s);
if (!importMap)
    throw new Error('index.html has no import map');
const imports = JSON.parse(importMap[1]).imports;
const mapped = {
    name: 'import-map',
    setup(build) {
        build.onResolve({filter: /^[^./]/}, ({path}) =>
            Object.hasOwn(imports, path) ? {path: resolve(dist, imports[path])} : undefined);
    },
};

async function bundle(entry) {
    const built = await esbuild.build({entryPoints: [join(dist, entry)], bundle: true, format: 'iife', minify: true,
                                       target: 'es2020', write: false, plugins: [mapped], logLevel: 'warning'});
    return built.outputFiles[0].text;
}

async function minified(code) {
    return (await esbuild.transform(code, {minify: true, target: 'es2020'})).code;
}

// The mirroring worker loads the library with importScripts, the library its
// WebAssembly by fetch: both are put in its code instead.
const wasm = readFileSync(join(dist, 'smd_reflect.wasm')).toString('base64');
const workers = {
    'mirror-worker.js': await minified(
        `self.smdReflectWasm = Uint8Array.from(atob(${JSON.stringify(wasm)}), (c) => c.charCodeAt(0));\n` +
        `${readFileSync(join(dist, 'smd_reflect.js'), 'utf8')}\n${readFileSync(join(dist, 'mirror-worker.js'), 'utf8')}`),
    'zip-worker.js': await bundle('zip-worker.js'),
};

// The workers' code goes in as JSON strings, in which "</script" and "<!--"
// (which would end or unsettle the script element) are written with escapes.
const inlineText = (text) => JSON.stringify(text).replaceAll('</script', '<\\/script').replaceAll('<!--', '\\x3C!--');
const script = `globalThis.smdInlineWorkers = {${Object.entries(workers).map(
    ([name, code]) => `${JSON.stringify(name)}: ${inlineText(code)}`).join(', ')}};\n${await bundle('app.js')}`;
for (const ending of ['</script', '<!--'])
    if (script.toLowerCase().includes(ending))
        throw new Error(`the bundled page script holds "${ending}", which would break its script element`);

// Each change of the page's markup must find its place exactly once.
function replaceOnce(text, from, to) {
    const found = typeof from === 'string' ? text.split(from).length - 1 : (text.match(from) || []).length;
    if (found !== 1)
        throw new Error(`index.html has ${found} of ${from}, not one`);
    return text.replace(from, () => to);
}

let page = replaceOnce(html, importMap[0], '');
// The note for a page opened from a file is for the page of many files.
page = replaceOnce(page, /<p id="file-note".*?<\/p>\n/gs, '');
page = replaceOnce(page, /<script>\n[^<]*location\.protocol[^<]*<\/script>\n/g, '');
page = replaceOnce(page, '<script type="module" src="app.js"></script>', `<script>\n${script}\n</script>`);
const output = join(dist, 'smd-reflect.html');
writeFileSync(output, page);
console.log(`wrote ${output} (${(Buffer.byteLength(page) / 1024).toFixed(0)} KiB)`);
