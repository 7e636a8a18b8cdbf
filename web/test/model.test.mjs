// A model's folder picked with its .qc: the page mirrors the whole model by
// the library's own model mirror, every output the native tool's bytes at
// its path, the zip the tool's tree, the .qc's row the tool's words in the
// page's; a .qc without the files it names fails as the tool fails, and a
// .qci alone is refused as the tool refuses it.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, relative} from 'node:path';
import {unzipSync} from 'fflate';
import * as support from './support.mjs';

const table = await support.optionTable();
const session = support.servedBrowser();
const fixture = join(support.rootDir, 'tests/data/qc/model');

// Every file under `folder`, by its path there.
function tree(folder) {
    const found = new Map();
    const walk = (at) => {
        for (const entry of readdirSync(at, {withFileTypes: true})) {
            const path = join(at, entry.name);
            if (entry.isDirectory())
                walk(path);
            else
                found.set(relative(folder, path), readFileSync(path));
        }
    };
    walk(folder);
    return found;
}

// The native tool's `--keep-folders --output-dir` run on `inputs` from
// `folder`, under --verbose as the page speaks: its status, what it said
// and the tree it wrote.
function nativeRun(folder, inputs, options) {
    const out = mkdtempSync(join(tmpdir(), 'smd-reflect-model-'));
    try {
        const run = spawnSync(support.nativeTool(), ['--verbose', ...options, '--keep-folders', '--output-dir', out, ...inputs],
                              {cwd: folder, stdio: ['ignore', 'ignore', 'pipe']});
        return {status: run.status, said: run.stderr.toString(), tree: tree(out)};
    } finally {
        rmSync(out, {recursive: true, force: true});
    }
}

// Each row of the page's list: its path and the lines it says.
async function rows(page) {
    return page.$$eval('#files tbody tr', (rows) => rows.map((row) => ({
        path: row.cells[0].textContent, failed: row.cells[2].classList.contains('failed'),
        said: [...row.cells[2].querySelectorAll('.message')].map((line) => `${line.textContent}\n`).join('')})));
}

async function zipped(page) {
    const {name, bytes} = await support.downloadBytes(page, '#download-zip');
    return {name, files: unzipSync(new Uint8Array(bytes))};
}

function expectTree(files, native, what) {
    assert.deepEqual(Object.keys(files).sort(), [...native.keys()].sort(), what);
    for (const [path, bytes] of native)
        assert.ok(Buffer.from(files[path]).equals(bytes), `${path}, ${what}`);
}

test('a model folder picked with its .qc: every output the tool\'s bytes at its path, the tool\'s words', async () => {
    const {context, page, errors} = await support.openPage(session.browser, session.url);
    await page.setInputFiles('#pick-folder', fixture);
    for (const options of [[], ['--skeleton'], ['--same-skeleton']]) {
        const what = options.join(' ') || 'no option';
        const native = nativeRun(dirname(fixture), ['model/model.qc'], options);
        assert.equal(native.status, 0, native.said);
        await support.chooseOptions(page, table, options);
        await support.mirrorAll(page);
        assert.equal(await page.textContent('#status'), `${native.tree.size} of ${native.tree.size} files mirrored`);
        const {name, files} = await zipped(page);
        assert.equal(name, 'model-mirrored.zip');
        expectTree(files, native.tree, what);
        // The .qc's row says all the tool says; each file's, its lines.
        const said = await support.inPageWords(page, native.said);
        const listed = await rows(page);
        assert.equal(listed.length, native.tree.size);
        for (const row of listed) {
            const about = said.split('\n').filter((line) => line.startsWith(`smd-reflect: ${row.path}: `));
            assert.equal(row.said, row.path === 'model/model.qc' ? said : about.map((line) => `${line}\n`).join(''),
                         `${row.path}, ${what}`);
            assert.equal(row.failed, false);
        }
        // No option of the page is named as the tool names it.
        for (const option of table.options.filter((option) => option.page))
            assert.ok(!new RegExp(`${option.name}\\b(?!-)`).test(said), `${option.name} in ${said}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
});

test('a .qc without the files it names fails as the tool does, each named with its script line; a .qci alone is refused', async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-model-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    const {context, page, errors} = await support.openPage(session.browser, session.url);
    // Alone, its include is missing and nothing is written; with its
    // include, the scripts are written and every file they name fails.
    for (const names of [['model.qc'], ['model.qc', 'Setup.qci']]) {
        const at = join(folder, String(names.length));
        mkdirSync(at);
        for (const name of names)
            copyFileSync(join(fixture, name), join(at, name));
        const native = nativeRun(at, ['model.qc'], []);
        assert.equal(native.status, 1);
        assert.match(native.said, names.length === 1 ? /model\.qc: line 6: the included script "SETUP\.qci" is not there/
                                                     : /phys\.smd: cannot open: .* \(named on line 30 of model\.qc\)/);
        await page.click('#clear');
        await page.setInputFiles('#pick-files', names.map((name) => join(at, name)));
        await support.mirrorAll(page);
        const [script] = (await rows(page)).filter((row) => row.path === 'model.qc');
        assert.ok(script.failed);
        assert.equal(script.said, await support.inPageWords(page, native.said), names.join(' '));
        if (native.tree.size)
            expectTree((await zipped(page)).files, native.tree, names.join(' '));
        else
            assert.ok(await page.isDisabled('#download-zip'));
    }
    // The include given alone: the tool's refusal, with the page's way of
    // giving the model.
    const qci = join(folder, '2', 'Setup.qci');
    const refused = spawnSync(support.nativeTool(), ['--output-dir', join(folder, 'out'), qci], {stdio: ['ignore', 'ignore', 'pipe']});
    assert.equal(refused.status, 1);
    const [refusal] = refused.stderr.toString().split('\n');
    await page.click('#clear');
    await page.setInputFiles('#pick-files', qci);
    await support.mirrorAll(page);
    const [row] = await rows(page);
    assert.ok(row.failed);
    assert.equal(row.said, `${await support.inPageWords(page, refusal.replace(qci, 'Setup.qci'))}\n`);
    assert.match(row.said, /give the \.qc that includes it \(a model's folder picked with its \.qc mirrors the model\)/);
    assert.deepEqual(errors, []);
    await context.close();
});

test('two models of one folder: a file both write alike is written once, else the later is refused, as in the tool\'s batch', async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-model-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    const scripts = {
        'a.qc': '$modelname "a.mdl"\n$body body "body"\n$sequence idle "idle" fps 30\n',
        'b.qc': '$modelname "b.mdl"\n$body body "BODY.smd"\n$sequence idle "idle"\n$bbox -1 -2 0 3 4 5\n',
        // Its bind pose is not the mesh's: onto the same skeleton, its mesh is another file.
        'c.qc': '$modelname "c.mdl"\n$definebone "root" "" 0 0 5 0 0 0\n$body body "body.smd"\n',
    };
    const {context, page, errors} = await support.openPage(session.browser, session.url);
    for (const {options, later, said} of [{options: ['--skeleton'], later: 'b.qc', said: /: reference mesh, written once, for an earlier model$/},
                                          {options: ['--same-skeleton'], later: 'c.qc', said: /: written by an earlier input, .*; not written/}]) {
        const name = later.replace('.qc', '');
        const at = join(folder, name);
        mkdirSync(at);
        copyFileSync(join(support.rootDir, 'examples/cube.smd'), join(at, 'body.smd'));
        writeFileSync(join(at, 'idle.smd'), 'version 1\nnodes\n0 "root" -1\nend\nskeleton\ntime 0\n0 1 2 3 0 0 0\n' +
                      'time 1\n0 1 2 4 0.1 0 0\nend\n');
        for (const script of ['a.qc', later])
            writeFileSync(join(at, script), scripts[script]);
        const native = nativeRun(folder, [`${name}/a.qc`, `${name}/${later}`], options);
        const line = native.said.split('\n').find((text) => said.test(text));
        assert.ok(line, native.said);
        await page.click('#clear');
        await page.setInputFiles('#pick-folder', at);
        await support.chooseOptions(page, table, options);
        await support.mirrorAll(page);
        expectTree((await zipped(page)).files, native.tree, options.join(' '));
        const [row] = (await rows(page)).filter((row) => row.path === `${name}/${later}`);
        assert.ok(row.said.includes(`${await support.inPageWords(page, line)}\n`), row.said);
    }
    assert.deepEqual(errors, []);
    await context.close();
});
