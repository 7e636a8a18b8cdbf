// The page mirrors as the tool does: every download, and every file of the
// zip, is the native tool's output byte for byte, for every option; a file
// that fails is listed and the rest are mirrored; after load the page makes
// no request and works offline.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {unzipSync} from 'fflate';
import * as support from './support.mjs';

const table = await support.optionTable();
const session = support.servedBrowser();

function optionsText(options) {
    return options.join(' ') || 'no option';
}

test('each download is the native mirror, and each file gets the tool\'s messages, for every option', async (t) => {
    const {paths: models, skipped} = support.models();
    if (skipped)
        t.diagnostic(skipped);
    // Besides the models: an animation and a file that is not a model, which
    // are copied with a note.
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    writeFileSync(join(folder, 'wave.smd'), 'version 1\nnodes\n0 "root" -1\nend\nskeleton\n' +
                  'time 0\n0 1.0 2.0 3.0 0.1 0.2 0.3\ntime 1\n0 1.5 2.0 3.0 0.1 0.4 0.3\nend\n');
    writeFileSync(join(folder, 'readme.txt'), 'not a model\n');
    const paths = [...models, join(folder, 'wave.smd'), join(folder, 'readme.txt')];
    for (const options of support.optionCombinations(table)) {
        // A page each: Chromium holds back a page's downloads after about ten.
        const {page, errors} = await support.openPage(session.browser, session.url);
        await page.setInputFiles('#pick-files', paths);
        await support.chooseOptions(page, table, options);
        await support.mirrorAll(page);
        for (const [index, path] of paths.entries()) {
            const native = support.nativeMirror(path, options);
            const row = `#files tbody tr:nth-child(${index + 1})`;
            if (native.failed) {
                // An animation onto the same skeleton with no rest pose.
                assert.equal(await page.$(`${row} button.download`), null);
            } else {
                const {name, bytes} = await support.downloadBytes(page, `${row} button.download`);
                assert.equal(name, basename(path));
                assert.ok(bytes.equals(native), `${path} with ${optionsText(options)}: ${bytes.length} bytes ` +
                          `from the page, ${native.length} from the tool`);
            }
            const said = await page.$$eval(`${row} .message`,
                                           (lines) => lines.map((line) => `${line.textContent}\n`).join(''));
            assert.equal(said, native.said, `${path} with ${optionsText(options)}`);
        }
        assert.deepEqual(errors, []);
        await page.context().close();
    }
});

test('the zip holds each mirror under its folder and name, and nothing is requested after load', async (t) => {
    const {paths, skipped} = support.models();
    if (skipped)
        t.diagnostic(skipped);
    // A folder tree with one name in two folders.
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    const tree = join(folder, 'set');
    const placed = paths.map((path, index) => {
        const relative = index % 2 === 0 ? `left/${basename(path)}` : `props/small/${basename(path)}`;
        mkdirSync(join(tree, relative, '..'), {recursive: true});
        copyFileSync(path, join(tree, relative));
        return {path, relative: `set/${relative}`};
    });
    mkdirSync(join(tree, 'right'));
    copyFileSync(paths[0], join(tree, 'right', basename(paths[0])));
    placed.push({path: paths[0], relative: `set/right/${basename(paths[0])}`});
    try {
        const {context, page, requests, errors} = await support.openPage(session.browser, session.url);
        await context.setOffline(true);
        await page.setInputFiles('#pick-folder', tree);
        const options = ['--axis=y', '--skeleton'];
        await support.chooseOptions(page, table, options);
        await support.mirrorAll(page);
        const {name, bytes} = await support.downloadBytes(page, '#download-zip');
        assert.equal(name, 'mirrored.zip');
        const files = unzipSync(new Uint8Array(bytes));
        assert.deepEqual(Object.keys(files).sort(), placed.map(({relative}) => relative).sort());
        for (const {path, relative} of placed)
            assert.ok(Buffer.from(files[relative]).equals(support.nativeMirror(path, options)), relative);
        // The preview, too, needs nothing from the network.
        await page.click('#files tbody tr:nth-child(1) button.preview');
        await page.waitForFunction(() => /triangles/.test(document.querySelector('#preview-info').textContent));
        assert.deepEqual(requests.filter((url) => /^https?:/.test(url)), []);
        assert.deepEqual(errors, []);
        await context.close();
    } finally {
        rmSync(folder, {recursive: true, force: true});
    }
});

test('a file that cannot be read fails alone, listed with its reason', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    const cube = join(support.rootDir, 'examples/cube.smd');
    const doomed = join(folder, 'gone.smd');
    writeFileSync(doomed, 'version 1\n');
    try {
        const {context, page} = await support.openPage(session.browser, session.url);
        await page.setInputFiles('#pick-files', [cube, doomed]);
        rmSync(doomed);
        await support.mirrorAll(page);
        const rows = await page.$$eval('#files tbody tr', (rows) => rows.map((row) => row.cells[2].textContent));
        assert.match(rows[0], /mirrored in the plane x = 0smd-reflect: cube.smd: triangles mirrored: 12/);
        assert.match(rows[1], /^failedsmd-reflect: gone.smd: read error/);
        assert.match(await page.textContent('#status'), /1 of 2 files mirrored, 1 failed/);
        const {bytes} = await support.downloadBytes(page, '#files tbody tr:nth-child(1) button.download');
        assert.ok(bytes.equals(support.nativeMirror(cube, [])));
        await context.close();
    } finally {
        rmSync(folder, {recursive: true, force: true});
    }
});

test('opened from a file, the page says how to serve it', async () => {
    const context = await session.browser.newContext();
    const page = await context.newPage();
    await page.goto(pathToFileURL(join(support.distDir, 'index.html')).href);
    assert.ok(await page.isVisible('#file-note'));
    assert.match(await page.textContent('#file-note'), /python3 -m http.server/);
    await context.close();
});

test('a browser without WebAssembly SIMD is told that the page needs it', async () => {
    const context = await session.browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => {
        WebAssembly.validate = () => false;
    });
    await page.goto(session.url);
    await page.waitForSelector('#simd-note', {state: 'visible'});
    assert.match(await page.textContent('#simd-note'), /WebAssembly SIMD/);
    assert.ok(await page.isDisabled('#mirror-all'));
    await context.close();
});

test('on the same skeleton, with a rest pose and bone pairs, the page gives the tool\'s bytes and words', async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    const nodes = 'nodes\n0 "root" -1\n1 "hand_L" 0\n2 "hand_R" 0\n3 "gadget" 0\n4 "widget" 0\nend\n';
    const frame = (time, turn) => `time ${time}\n0 0 0 1 0 0 0\n1 1.5 0.2 3 0.1 ${turn} 0.3\n` +
        `2 -1.4 0.1 3 0.2 0.1 ${-turn}\n3 0.3 2 0 0 0 0.5\n4 -0.2 2 0 0 0.4 0\n`;
    writeFileSync(join(folder, 'rig.smd'), `version 1\n${nodes}skeleton\n${frame(0, 0.2)}end\ntriangles\nskin\n` +
                  '1 1.0 0.5 3.0 0.0 0.0 1.0 0 0 2 1 0.5 3 0.5\n2 -1.0 0.5 3.0 0.0 0.0 1.0 0 1 1 2 1.0\n' +
                  '3 0.2 2.0 0.0 1.0 0.0 0.0 1 1 0\nend\n');
    writeFileSync(join(folder, 'wave.smd'), `version 1\n${nodes}skeleton\n${frame(0, 0.5)}${frame(1, 0.9)}end\n`);
    writeFileSync(join(folder, 'readme.txt'), 'not a model\n');
    // Pairs from a file, with blanks, CRLF and comments, a --pair winning
    // over its pair for hand_L.
    writeFileSync(join(folder, 'pairs.txt'), '# the props\r\n gadget = widget \r\n\r\nhand_L=root\r\n');
    const inputs = ['rig.smd', 'wave.smd'].map((name) => join(folder, name));
    const files = Object.fromEntries(['rig.smd', 'readme.txt', 'pairs.txt'].map((name) => [name, join(folder, name)]));
    const options = ['--same-skeleton', '--rest=rig.smd', '--pairs=pairs.txt', '--pair=hand_L=hand_R'];
    const {context, page} = await support.openPage(session.browser, session.url);
    await page.setInputFiles('#pick-files', inputs);
    await support.chooseOptions(page, table, options, files);
    await support.mirrorAll(page);
    for (const [index, path] of inputs.entries()) {
        const native = support.nativeMirror(path, options);
        assert.ok(!native.failed, native.said);
        const row = `#files tbody tr:nth-child(${index + 1})`;
        const {bytes} = await support.downloadBytes(page, `${row} button.download`);
        assert.ok(bytes.equals(native), path);
        const said = await page.$$eval(`${row} .message`, (lines) => lines.map((line) => `${line.textContent}\n`).join(''));
        assert.equal(said, native.said);
        assert.match(said, /bone pairs: hand_L = hand_R, gadget = widget/);
    }
    // A pair's name that no file has: refused for the whole batch before
    // anything is mirrored, in the tool's words for its batch.
    const typo = ['--same-skeleton', '--pair=gadget=widgte'];
    const tool = spawnSync(support.nativeTool(), [...typo, '--output-dir', join(folder, 'out'), ...inputs]);
    assert.equal(tool.status, 1);
    await support.chooseOptions(page, table, typo, files);
    await support.mirrorAll(page);
    assert.equal((await page.textContent('#status')).trim(), tool.stderr.toString().trim());
    assert.match(tool.stderr.toString(), /no bone "widgte" in any input; did you mean "widget"\?/);
    // A rest pose that is not a model, and pairs that are not NAME=NAME:
    // nothing is mirrored, and the page says why as the tool does.
    for (const refused of [['--same-skeleton', '--rest=readme.txt'],
                           ['--same-skeleton', '--pair=gadget=widget', '--pair=gadget'],
                           ['--same-skeleton', '--pair==widget'],
                           ['--same-skeleton', '--pair=gadget=widget', '--pair=hand_L=widget'],
                           ['--same-skeleton', '--pairs=readme.txt']]) {
        const native = support.nativeMirror(inputs[0], refused);
        assert.ok(native.failed, refused.join(' '));
        await support.chooseOptions(page, table, refused, files);
        await support.mirrorAll(page);
        assert.equal((await page.textContent('#status')).trim(), native.said.trim());
        assert.equal(await page.$$eval('#files button.download', (buttons) => buttons.length), 0);
    }
    await context.close();
});

test('a file dropped on the page is mirrored', async () => {
    const cube = join(support.rootDir, 'examples/cube.smd');
    const {context, page} = await support.openPage(session.browser, session.url);
    const dropped = await page.evaluateHandle((text) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], 'dropped.smd'));
        return transfer;
    }, readFileSync(cube, 'latin1'));
    await page.dispatchEvent('#drop', 'drop', {dataTransfer: dropped});
    await page.waitForFunction(() => window.smd.entries.length === 1);
    await support.mirrorAll(page);
    const {name, bytes} = await support.downloadBytes(page, '#files tbody tr:nth-child(1) button.download');
    assert.equal(name, 'dropped.smd');
    assert.ok(bytes.equals(support.nativeMirror(cube, [])));
    await context.close();
});
