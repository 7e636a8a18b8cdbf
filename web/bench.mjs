// The page's speed: a 100 MB model mirrored by the page's worker in headless
// Chromium, against the same pass built natively (one thread, the portable
// kernel: the page's wasm_simd128 runs portable's classifier), runs
// interleaved, medians printed.
// Run after `bash web/build.sh`: node web/bench.mjs [ROUNDS]
import {spawnSync} from 'node:child_process';
import {closeSync, existsSync, mkdirSync, openSync, readFileSync, statSync, writeSync} from 'node:fs';
import {join} from 'node:path';
import * as support from './test/support.mjs';

const rounds = Number(process.argv[2] || 7);
const work = join(support.webDir, 'bench-output');
mkdirSync(work, {recursive: true});

// The native pass, from the library as CMake builds it.
const library = join(work, 'native');
for (const command of [['cmake', '-S', support.rootDir, '-B', library, '-DCMAKE_BUILD_TYPE=Release', '-DSMD_REFLECT_TESTS=OFF'],
                       ['cmake', '--build', library, '-j', '--target', 'smd_reflect']])
    if (spawnSync(command[0], command.slice(1), {stdio: ['ignore', 'ignore', 'inherit']}).status !== 0)
        throw new Error(`failed: ${command.join(' ')}`);
const binary = join(work, 'native_pass');
const build = spawnSync(process.env.CXX || 'g++', ['-std=c++20', '-O3', '-DNDEBUG', `-I${support.rootDir}/include`,
    `-I${support.rootDir}/src`, `-I${library}/include`, join(support.webDir, 'bench/native_pass.cpp'),
    join(library, 'libsmd_reflect.a'), '-pthread', '-o', binary], {stdio: 'inherit'});
if (build.status !== 0)
    throw new Error('the native pass did not build');

// The shared Wuson model repeated to 100 MB, or the tests' generated model.
const model = join(work, 'model-100mb.smd');
if (!existsSync(model)) {
    const wuson = join(support.sharedModels, 'WusonSMD.smd');
    if (existsSync(wuson)) {
        const bytes = readFileSync(wuson);
        const file = openSync(model, 'w');
        for (let written = 0; written < 100e6; written += bytes.length)
            writeSync(file, bytes);
        closeSync(file);
    } else {
        support.writeLargeModel(model, 100);
    }
}
const megabytes = statSync(model).size / 1e6;

const {server, url} = await support.serve();
const browser = await support.launch();
const {page} = await support.openPage(browser, url);
await page.setInputFiles('#pick-files', model);
// The pass alone, as the native side runs it: no extent measured.
await page.setChecked('#extent', false);

const times = {wasm: [], pass: [], native: []};
for (let round = 0; round < rounds; ++round) {
    await support.mirrorAll(page);
    const outcome = await page.evaluate(() => {
        const {milliseconds, readMilliseconds, writeMilliseconds} = window.smd.entries[0].outcome;
        return {milliseconds, readMilliseconds, writeMilliseconds};
    });
    times.wasm.push(outcome.milliseconds);
    times.pass.push(outcome.milliseconds - outcome.readMilliseconds - outcome.writeMilliseconds);
    const run = spawnSync(binary, [model], {encoding: 'utf8'});
    if (run.status !== 0)
        throw new Error(`the native pass failed: ${run.stderr}`);
    times.native.push(Number(run.stdout.split(' ')[0]));
}
await browser.close();
server.close();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const report = (name, values) => console.log(
    `${name.padEnd(34)} median ${median(values).toFixed(0).padStart(6)} ms  ${(megabytes / median(values) * 1000).toFixed(0).padStart(5)} MB/s`);
console.log(`${megabytes.toFixed(1)} MB model, ${rounds} interleaved rounds`);
report('the page: File to Blob', times.wasm);
report('its pass alone (less read, Blobs)', times.pass);
report('native, one thread, portable', times.native);
console.log(`WebAssembly / native: the page ${(median(times.wasm) / median(times.native)).toFixed(2)}x, ` +
            `the pass ${(median(times.pass) / median(times.native)).toFixed(2)}x`);
