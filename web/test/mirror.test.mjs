// The page mirrors as the tool does: every download, and every file of the
// zip, is the native tool's output byte for byte, for every option; a file
// that fails is listed and the rest are mirrored; after load the page makes
// no request and works offline.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {unzipSync} from 'fflate';
import * as support from './support.mjs';

const table = await support.optionTable();
const session = support.servedBrowser();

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
        await support.expectNativeRows(page, paths, options);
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
        assert.equal(name, 'set-mirrored.zip');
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

test('a file that cannot be read fails alone, listed with its reason; one with nothing to mirror is copied', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    const cube = join(support.rootDir, 'examples/cube.smd');
    const doomed = join(folder, 'gone.smd');
    writeFileSync(doomed, 'version 1\n');
    const script = join(folder, 'notes.txt');
    writeFileSync(script, 'the box, mirrored\n');
    try {
        const {context, page} = await support.openPage(session.browser, session.url);
        await page.setInputFiles('#pick-files', [cube, doomed, script]);
        rmSync(doomed);
        await support.mirrorAll(page);
        const rows = await page.$$eval('#files tbody tr', (rows) => rows.map((row) => row.cells[2].textContent));
        assert.match(rows[0], /^mirrored in the plane x = 0smd-reflect: cube.smd: triangles mirrored: 12/);
        assert.match(rows[1], /^failedsmd-reflect: gone.smd: read error/);
        assert.match(rows[2], /^copied unchangedsmd-reflect: notes.txt: triangles mirrored: 0, .*nothing mirrored; copied unchanged$/);
        assert.match(await page.textContent('#status'), /2 of 3 files mirrored, 1 failed/);
        const {bytes} = await support.downloadBytes(page, '#files tbody tr:nth-child(1) button.download');
        assert.ok(bytes.equals(support.nativeMirror(cube, [])));
        // Nothing to look at in the copy, which is the file as it was.
        assert.equal(await page.$('#files tbody tr:nth-child(3) button.preview'), null);
        const copy = await support.downloadBytes(page, '#files tbody tr:nth-child(3) button.download');
        assert.ok(copy.bytes.equals(readFileSync(script)));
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
        assert.equal(said, await support.inPageWords(page, native.said));
        assert.match(said, /bone pairs: hand_L = hand_R, gadget = widget/);
    }
    // A pair's name that no file has: refused for the whole batch before
    // anything is mirrored, in the tool's words for its batch.
    const typo = ['--same-skeleton', '--pair=gadget=widgte'];
    const tool = spawnSync(support.nativeTool(), [...typo, '--output-dir', join(folder, 'out'), ...inputs]);
    assert.equal(tool.status, 1);
    await support.chooseOptions(page, table, typo, files);
    await support.mirrorAll(page);
    const status = (await page.textContent('#status')).trim();
    assert.equal(status, (await support.inPageWords(page, tool.stderr.toString())).trim());
    assert.match(status, /"bone pairs" gadget=widgte: no bone "widgte" in any input; did you mean "widget"\?/);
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
        assert.equal((await page.textContent('#status')).trim(), (await support.inPageWords(page, native.said)).trim());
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

test('files of one name from two folders are both kept, each mirrored; the same file twice is listed once', async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    const [left, right] = ['left', 'right'].map((side) => join(folder, side, 'model.smd'));
    for (const [path, example] of [[left, 'cube.smd'], [right, 'letter_f.smd']]) {
        mkdirSync(join(path, '..'));
        copyFileSync(join(support.rootDir, 'examples', example), path);
    }
    const {context, page} = await support.openPage(session.browser, session.url);
    for (const path of [left, right, left])
        await page.setInputFiles('#pick-files', path);
    assert.deepEqual(await page.$$eval('#files tbody tr', (rows) => rows.map((row) => row.cells[0].textContent)),
                     ['model.smd', 'model (2).smd']);
    await support.mirrorAll(page);
    const zip = unzipSync(new Uint8Array((await support.downloadBytes(page, '#download-zip')).bytes));
    for (const [index, {path, name}] of [{path: left, name: 'model.smd'}, {path: right, name: 'model (2).smd'}].entries()) {
        const row = `#files tbody tr:nth-child(${index + 1})`;
        const downloaded = await support.downloadBytes(page, `${row} button.download`);
        assert.equal(downloaded.name, name);
        const native = support.nativeMirror(path, []);
        assert.ok(downloaded.bytes.equals(native), name);
        assert.ok(Buffer.from(zip[name]).equals(native), `${name} in the zip`);
        assert.match(await page.textContent(`${row} .message`), new RegExp(`^smd-reflect: ${name.replace(/[()]/g, '\\$&')}: `));
    }
    assert.deepEqual(Object.keys(zip).sort(), ['model (2).smd', 'model.smd']);
    // A file of that name, size and time, from a third folder, with other
    // bytes (variants unpacked together share their times): kept too.
    const twin = join(folder, 'twin', 'model.smd');
    mkdirSync(join(twin, '..'));
    const cube = readFileSync(left, 'latin1');
    const changed = cube.replace(/\d(?=[^\d]*$)/, (digit) => String((Number(digit) + 1) % 10));
    assert.notEqual(changed, cube);
    writeFileSync(twin, changed, 'latin1');
    const {mtime} = statSync(left);
    utimesSync(twin, mtime, mtime);
    await page.setInputFiles('#pick-files', twin);
    await page.waitForFunction(() => window.smd.entries.length === 3);
    assert.equal(await page.textContent('#files tbody tr:nth-child(3) td'), 'model (3).smd');
    await context.close();
});

test('the page names its own controls where the tool names its options', async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    // hand_L's partner, once paired with widget, is taken, which the tool
    // warns of.
    const nodes = 'nodes\n0 "root" -1\n1 "hand_L" 0\n2 "hand_R" 0\n3 "widget" 0\nend\n';
    const frame = (time) => `time ${time}\n0 0 0 1 0 0 0\n1 0.3 2 0 0 0 0.5\n2 -0.2 2 0 0 0.4 0\n3 0 3 0 0 0 0\n`;
    writeFileSync(join(folder, 'rig.smd'), `version 1\n${nodes}skeleton\n${frame(0)}end\ntriangles\nskin\n` +
                  '1 1.0 0.5 3.0 0.0 0.0 1.0 0 0\n2 -1.0 0.5 3.0 0.0 0.0 1.0 0 1\n1 0.2 2.0 0.0 1.0 0.0 0.0 1 1\nend\n');
    writeFileSync(join(folder, 'wave.smd'), `version 1\n${nodes}skeleton\n${frame(0)}${frame(1)}end\n`);
    // Two bones whose names say no side, at mirrored places: the tool
    // suggests pairing them, as its options.
    writeFileSync(join(folder, 'wings.smd'), 'version 1\nnodes\n0 "root" -1\n1 "wing one" 0\n2 "wing_b" 0\nend\n' +
                  'skeleton\ntime 0\n0 0 0 1 0 0 0\n1 1.5 0.2 0 0 0 0\n2 -1.5 0.2 0 0 0 0\nend\ntriangles\nskin\n' +
                  '1 1.0 0.5 3.0 0.0 0.0 1.0 0 0\n2 -1.0 0.5 3.0 0.0 0.0 1.0 0 1\n1 0.2 2.0 0.0 1.0 0.0 0.0 1 1\nend\n');
    const [rig, wave, wings] = ['rig.smd', 'wave.smd', 'wings.smd'].map((name) => join(folder, name));
    // What the tool says, in its words and in the page's: a warning, a
    // failure, a note, and a refusal of the options (in the status line).
    const pairs = ['--pair NAME=NAME', '"bone pairs"'];
    const cases = [
        {options: ['--same-skeleton', '--pair=hand_R=widget'], path: rig, words: [pairs]},
        {options: ['--same-skeleton'], path: wave, words: [['--rest REFERENCE', '"rest pose"']]},
        {options: [], path: wave, words: [['--skeleton', '"mirrored with the mesh"']]},
        {options: ['--same-skeleton', '--pair=gadget'], path: rig, words: [['--pair', '"bone pairs"']], refused: true},
        {options: ['--same-skeleton'], path: wings,
         words: [["--pair 'wing one=wing_b'", 'wing one=wing_b (one a line in "bone pairs")']]},
    ];
    const {context, page} = await support.openPage(session.browser, session.url);
    for (const {options, path, words, refused} of cases) {
        await page.click('#clear');
        await page.setInputFiles('#pick-files', path);
        await support.chooseOptions(page, table, options);
        await support.mirrorAll(page);
        const native = support.nativeMirror(path, options);
        let expected = native.said;
        for (const [tool, onPage] of words) {
            assert.ok(expected.includes(tool), `the tool says ${native.said}`);
            expected = expected.replaceAll(tool, onPage);
        }
        const said = refused ? await page.textContent('#status')
            : await page.$$eval('#files .message', (lines) => lines.map((line) => `${line.textContent}\n`).join(''));
        assert.equal(said.trim(), expected.trim());
        // No option of the page is named as the tool names it.
        for (const option of table.options.filter((option) => option.page))
            assert.ok(!new RegExp(`${option.name}\\b(?!-)`).test(said), `${option.name} in ${said}`);
    }
    // The pair suggested, typed as the page says, pairs the two bones.
    await support.chooseOptions(page, table, ['--same-skeleton', '--pair=wing one=wing_b']);
    await support.mirrorAll(page);
    const said = await page.$$eval('#files .message', (lines) => lines.map((line) => line.textContent).join('\n'));
    assert.match(said, /bone pairs: wing one = wing_b/);
    assert.doesNotMatch(said, /not paired/);
    await context.close();
});

test('the extent box says the extent alone; the bones paired are folded away under their number', async () => {
    const biped = join(support.rootDir, 'tests/data/same_skeleton/biped.smd');
    const {context, page} = await support.openPage(session.browser, session.url);
    await page.setInputFiles('#pick-files', biped);
    await support.chooseOptions(page, table, ['--same-skeleton']);
    for (const extent of [false, true]) {
        await page.setChecked('#extent', extent);
        await support.mirrorAll(page);
        const row = '#files tbody tr:nth-child(1)';
        assert.equal(await page.textContent(`${row} details.pairs summary`), 'bone pairs: 9');
        assert.ok(!await page.isVisible(`${row} details.pairs .message`));
        assert.match(await page.textContent(`${row} details.pairs .message`), /: bone pairs: ValveBiped.Bip01_L_Clavicle = /);
        const lines = await page.$$eval(`${row} > td > .message`, (lines) => lines.map((line) => line.textContent));
        assert.equal(lines.some((line) => /: extent x /.test(line)), extent, lines.join('\n'));
        assert.ok(lines.some((line) => /: triangles mirrored: 60,/.test(line)), lines.join('\n'));
    }
    await context.close();
});
