// The preview in motion, timed: a rigged model of 200,000 triangles (every
// vertex on two bones) and an animation of 1,000 frames, mirrored with
// --skeleton by the page, played frame after frame on the model and its
// mirror in headless Chromium. Prints the median time of a frame (the
// worker's posing and skinning of both models, the frame's numbers handed
// to the page, both drawn and the drawing waited for), the library's part
// alone in WebAssembly, with and without the difference view, the renderer
// (headless Chromium draws with SwiftShader, on the CPU: a floor, not what
// a user's GPU does), and the memory the preview holds.
// Run after `bash web/build.sh`:
//   node web/bench/animation.mjs [TRIANGLES] [FRAMES] [FRAMES_TIMED]
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import * as support from '../test/support.mjs';

const triangles = Number(process.argv[2] || 200000);
const frames = Number(process.argv[3] || 1000);
const timed = Number(process.argv[4] || 120);
const MiB = 1 << 20;

const work = join(support.webDir, 'bench-output');
mkdirSync(work, {recursive: true});
const {model, animation, bones} = support.riggedModel(triangles, frames);
const modelPath = join(work, `rigged-${triangles}.smd`);
const animationPath = join(work, `rigged-walk-${frames}.smd`);
writeFileSync(modelPath, model);
writeFileSync(animationPath, animation);

const {server, url} = await support.serve();
const browser = await support.launch();
const {page, context} = await support.openPage(browser, url);
await page.setInputFiles('#pick-files', [modelPath, animationPath]);
await page.check('#options [data-option="--skeleton"]');
await page.setChecked('#extent', false);
await support.mirrorAll(page);
const workerDevTools = await support.workerDevTools(browser, 'mirror-worker.js');
const pageDevTools = await context.newCDPSession(page);
const loadStarted = Date.now();
await support.playAnimation(page, 1, 1);
const loadSeconds = (Date.now() - loadStarted) / 1000;

// Frames in turn, each drawn and waited for, over the whole animation;
// with the difference view once its sweep of the whole animation (the
// largest distance over it, between the frames drawn) is done.
let sweepSeconds = 0;
async function timeFrames(difference) {
    const sweepStarted = Date.now();
    await page.setChecked('#show-difference', difference);
    if (difference) {
        await page.waitForFunction(() => {
            const {sweep, frames} = window.smd.animation.state();
            return sweep && sweep.done === frames;
        }, null, {timeout: 600000, polling: 100});
        sweepSeconds = (Date.now() - sweepStarted) / 1000;
    }
    return page.evaluate(async ({timed, frames}) => {
        const {animation, preview} = window.smd;
        animation.frameTimes.length = 0;
        animation.skinTimes.length = 0;
        const total = [];
        for (let k = 0; k < timed; ++k) {
            const started = performance.now();
            await animation.showFrame(Math.floor((k * frames) / timed));
            preview.finish();
            total.push(performance.now() - started);
        }
        return {total, skin: [...animation.skinTimes]};
    }, {timed, frames});
}

// The two models drawn again, nothing moved: the renderer's own part.
async function timeDrawing() {
    return page.evaluate(async ({timed}) => {
        const {preview} = window.smd;
        const times = [];
        for (let k = 0; k < timed; ++k) {
            const started = performance.now();
            preview.render();
            preview.finish();
            times.push(performance.now() - started);
        }
        return times;
    }, {timed});
}

// Played as a user plays it, at the animation's 30 frames a second: the
// frames drawn in `seconds`, each asked for once the one before is drawn.
async function playFor(seconds) {
    return page.evaluate(async ({seconds}) => {
        const {animation} = window.smd;
        animation.frameTimes.length = 0;
        animation.play();
        await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        animation.pause();
        return animation.frameTimes.length / seconds;
    }, {seconds});
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const plain = await timeFrames(false);
const drawing = await timeDrawing();
const played = await playFor(5);
const withDifference = await timeFrames(true);
const renderer = await page.evaluate(() => window.smd.preview.rendererName());
const held = (usage) => usage.usedSize + usage.backingStorageSize;
const [inPage, inWorker] = await Promise.all([pageDevTools.send('Runtime.getHeapUsage'),
                                              workerDevTools('Runtime.getHeapUsage')]);
const wasm = await page.evaluate(() => window.smd.heap());
await browser.close();
server.close();

const line = (name, values) => console.log(
    `${name.padEnd(52)} median ${median(values).toFixed(1).padStart(7)} ms  (${(1000 / median(values)).toFixed(1)} a second)`);
console.log(`${triangles.toLocaleString('en')} triangles on ${bones} bones, two links a vertex; ${frames} frames; ` +
            `${timed} frames timed each way; loaded in ${loadSeconds.toFixed(1)} s`);
console.log(`renderer: ${renderer}`);
line('a frame: skinned, handed over, both drawn', plain.total);
line('  of which the library in WebAssembly (both models)', plain.skin);
line('  the two models drawn again alone (the renderer)', drawing);
console.log(`played at 30 frames a second for 5 s: ${played.toFixed(1)} frames drawn a second`);
console.log(`the difference over the whole animation swept in ${sweepSeconds.toFixed(1)} s`);
line('a frame with the difference view', withDifference.total);
line('  of which the library in WebAssembly', withDifference.skin);
console.log(`memory: the worker's WebAssembly ${(wasm / MiB).toFixed(0)} MiB, its JavaScript heap and buffers ` +
            `${(held(inWorker) / MiB).toFixed(0)} MiB; the page's ${(held(inPage) / MiB).toFixed(0)} MiB`);
