// A model of a few hundred MB mirrors in bounded memory: the WebAssembly
// memory stays at its first size, and neither the page's JavaScript heap nor
// the worker's holds the model or its mirror (the mirror is Blobs, which the
// browser keeps outside them). Measured through the DevTools protocol.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {createReadStream, mkdtempSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import * as support from './support.mjs';

const session = support.servedBrowser();
const megabytes = Number(process.env.SMD_REFLECT_WEB_LARGE_MB || 300);
const MiB = 1 << 20;

async function sha256(path) {
    const hash = createHash('sha256');
    for await (const chunk of createReadStream(path))
        hash.update(chunk);
    return hash.digest('hex');
}

test(`a ${megabytes} MB model mirrors in bounded memory, as the tool mirrors it`, async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    const model = join(folder, 'large.smd');
    support.writeLargeModel(model, megabytes);
    const nativeOutput = join(folder, 'native.smd');
    support.nativeMirrorTo(model, nativeOutput, []);

    const {context, page} = await support.openPage(session.browser, session.url);
    const pageDevTools = await context.newCDPSession(page);
    const workerDevTools = await support.workerDevTools(session.browser, 'mirror-worker.js');
    await page.setInputFiles('#pick-files', model);
    // Heap objects, and the array buffers' storage outside the heap (the
    // WebAssembly memory among the worker's).
    const peak = {page: 0, worker: 0, samples: 0, progress: new Set()};
    const held = (usage) => usage.usedSize + usage.backingStorageSize;
    let sampling = true;
    const sampler = (async () => {
        while (sampling) {
            const [inPage, inWorker] = await Promise.all([pageDevTools.send('Runtime.getHeapUsage'),
                                                          workerDevTools('Runtime.getHeapUsage')]);
            peak.page = Math.max(peak.page, held(inPage));
            peak.worker = Math.max(peak.worker, held(inWorker));
            peak.samples += 1;
            // The progress bar moves while the file is mirrored.
            const done = await page.$eval('#progress', (bar) => bar.value / bar.max);
            if (done > 0 && done < 1)
                peak.progress.add(Math.round(done * 10));
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    })();
    await support.mirrorAll(page);
    sampling = false;
    await sampler;
    const wasm = await page.evaluate(() => window.smd.heap());
    t.diagnostic(`JavaScript heap and buffers at most ${(peak.page / MiB).toFixed(1)} MiB in the page, ` +
                 `${(peak.worker / MiB).toFixed(1)} MiB in the worker (${peak.samples} samples); ` +
                 `WebAssembly memory ${wasm / MiB} MiB`);
    assert.ok(peak.samples >= 3, 'too few samples');
    assert.ok(peak.progress.size >= 2, `the progress bar showed only ${[...peak.progress]} tenths`);
    assert.ok(wasm <= 32 * MiB, `WebAssembly memory ${wasm} bytes`);
    assert.ok(peak.page < 32 * MiB, `page heap ${peak.page} bytes`);
    // The WebAssembly memory, the slice being read and a few dead ones.
    assert.ok(peak.worker < wasm + 96 * MiB, `worker heap ${peak.worker} bytes`);

    const [download] = await Promise.all([page.waitForEvent('download'),
                                          page.click('#files tbody tr:nth-child(1) button.download')]);
    const saved = await download.path();
    assert.equal(statSync(saved).size, statSync(nativeOutput).size);
    assert.equal(await sha256(saved), await sha256(nativeOutput));
    await context.close();
});

// The preview in motion holds its model and mirror once, as the library's
// corners and their skinned copies: the worker's WebAssembly memory within
// 32 MiB and 700 bytes a triangle, the page's JavaScript heap and buffers
// within 32 MiB and 600 bytes a triangle, neither growing while the
// animation plays (it is read once; each frame fills the buffers of the
// frame before).
test('an animated preview plays in bounded memory', async (t) => {
    const triangles = 50000;
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    const {model, animation} = support.riggedModel(triangles, 500);
    const paths = [join(folder, 'body.smd'), join(folder, 'walk.smd')];
    writeFileSync(paths[0], model);
    writeFileSync(paths[1], animation);
    const {context, page} = await support.openPage(session.browser, session.url);
    await page.setInputFiles('#pick-files', paths);
    await page.check('#options [data-option="--skeleton"]');
    await support.mirrorAll(page);
    const pageDevTools = await context.newCDPSession(page);
    const workerDevTools = await support.workerDevTools(session.browser, 'mirror-worker.js');
    await support.playAnimation(page, 1, 1);
    await page.check('#show-difference');
    await page.check('#show-skeleton');
    const loaded = await page.evaluate(() => window.smd.heap());
    const held = (usage) => usage.usedSize + usage.backingStorageSize;
    const peak = {page: 0, worker: 0, samples: 0};
    await page.evaluate(() => window.smd.animation.play());
    for (let k = 0; k < 20; ++k) {
        const [inPage, inWorker] = await Promise.all([pageDevTools.send('Runtime.getHeapUsage'),
                                                      workerDevTools('Runtime.getHeapUsage')]);
        peak.page = Math.max(peak.page, held(inPage));
        peak.worker = Math.max(peak.worker, held(inWorker));
        peak.samples += 1;
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const {frames, wasm} = await page.evaluate(() => {
        window.smd.animation.pause();
        return {frames: window.smd.animation.frameTimes.length, wasm: window.smd.heap()};
    });
    t.diagnostic(`${triangles} triangles, ${frames} frames drawn: WebAssembly memory ${(wasm / MiB).toFixed(0)} MiB, ` +
                 `JavaScript heap and buffers at most ${(peak.page / MiB).toFixed(1)} MiB in the page, ` +
                 `${(peak.worker / MiB).toFixed(1)} MiB in the worker`);
    assert.ok(frames >= 5, `only ${frames} frames drawn`);
    assert.equal(wasm, loaded, 'the WebAssembly memory grew while playing');
    assert.ok(wasm <= 32 * MiB + 700 * triangles, `WebAssembly memory ${wasm} bytes`);
    assert.ok(peak.page <= 32 * MiB + 600 * triangles, `page heap ${peak.page} bytes`);
    assert.ok(peak.worker <= 32 * MiB, `worker heap ${peak.worker} bytes`);
    await context.close();
});
