// The page in one file, smd-reflect.html, opened from a file in Chromium as
// a user's browser runs it (none of the test driver's switches): it mirrors
// as the tool does, zips and previews, and loads nothing but its own file.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {existsSync} from 'node:fs';
import {basename, join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {unzipSync} from 'fflate';
import * as support from './support.mjs';

const pageFile = join(support.distDir, 'smd-reflect.html');
let browser = null;
before(async () => {
    browser = await support.launch({defaults: true});
});
after(async () => {
    await browser?.close();
});

// The page opened from its file in a new context; `requests` lists every
// request from the start.
async function openPageFile() {
    const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1200, height: 1100}});
    const page = await context.newPage();
    const requests = [];
    const errors = [];
    context.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(pathToFileURL(pageFile).href);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    return {context, page, requests, errors};
}

test('opened from a file, the page in one file mirrors as the tool does, zips and previews', async (t) => {
    assert.ok(existsSync(pageFile), `no ${pageFile}: build the page with 'bash web/build.sh'`);
    const {paths, skipped} = support.models();
    if (skipped)
        t.diagnostic(skipped);
    // A page each: Chromium holds back a page's downloads after about ten.
    for (const options of [[], ['--axis=y', '--skeleton']]) {
        const {context, page, requests, errors} = await openPageFile();
        assert.ok(!await page.isVisible('#simd-note'));
        assert.equal(await page.$('#file-note'), null);
        await page.setInputFiles('#pick-files', paths);
        await support.chooseOptions(page, await page.evaluate(() => window.smd.table()), options);
        await support.mirrorAll(page);
        await support.expectNativeRows(page, paths, options);

        const {name, bytes} = await support.downloadBytes(page, '#download-zip');
        assert.equal(name, 'mirrored.zip');  // of files from no folder
        const files = unzipSync(new Uint8Array(bytes));
        assert.deepEqual(Object.keys(files).sort(), paths.map((path) => basename(path)).sort());
        for (const path of paths)
            assert.ok(Buffer.from(files[basename(path)]).equals(support.nativeMirror(path, options)), path);

        // The preview draws the model and its mirror, on the browser's own WebGL.
        await page.click('#files tbody tr:nth-child(1) button.preview');
        await page.waitForFunction(() => /triangles/.test(document.querySelector('#preview-info').textContent));
        const covered = await page.evaluate(() => {
            const {original, mirrored} = window.smd.preview.pixels();
            const count = (rgba) => rgba.filter((value, i) => i % 4 === 0 && value !== rgba[0]).length;
            return [count(original), count(mirrored)];
        });
        assert.ok(covered.every((pixels) => pixels > 1000), `the pictures cover ${covered.join(' and ')} pixels`);
        // The arm plays its own animation: the poses come from the worker's
        // library in this file too.
        await page.waitForFunction(() => window.smd.animation.state().opened > 0);
        assert.match(await page.textContent('#pose-info'), /^arm_left\.smd: 4 frames at 30 a second/);
        await page.evaluate(() => window.smd.animation.showFrame(3));
        assert.equal(await page.textContent('#frame-label'), 'frame 4 of 4');

        assert.deepEqual(requests.filter((url) => !url.startsWith('blob:') && url !== pathToFileURL(pageFile).href), []);
        assert.deepEqual(errors, []);
        await context.close();
    }
});
