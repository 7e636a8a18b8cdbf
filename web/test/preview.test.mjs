// The preview shows the mirror as the mirror's bytes say: its picture is the
// original's flipped about the plane, except at the edges of shapes, and a
// mirror with the winding or the normals wrong does not pass that check.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import * as support from './support.mjs';

const table = await support.optionTable();
const session = support.servedBrowser();

const arm = join(support.rootDir, 'examples/arm_left.smd');
// Smooth spheres off every plane, so that a normal's sign shows in the light:
// standing on z, and lying along x as a weapon is held.
const spheres = support.spheresModel([{center: [1.3, 0.4, 0.9], radius: 1},
                                      {center: [-0.6, 0.2, 2.2], radius: 0.6},
                                      {center: [0.5, -0.3, -1.4], radius: 0.8}]);
const lying = support.spheresModel([{center: [-3.2, 0.5, 0.3], radius: 1},
                                    {center: [0.1, 0.8, -0.2], radius: 0.7},
                                    {center: [3.4, 0.3, 0.4], radius: 0.9}]);

async function pictures(page, original, mirrored, axis) {
    await page.evaluate(async ({original, mirrored, axis}) => {
        const answer = await window.smd.previewTriangles(new Blob([original]), new Blob([mirrored]));
        window.smd.preview.show(answer.original, answer.mirrored, axis);
    }, {original, mirrored, axis});
    return support.previewPixels(page);
}

// The mirror's vertex lines with each triangle's last two corners swapped
// back, or with the plane's normal component given its old sign again.
function spoiled(text, spoil, axis) {
    const lines = text.split('\n');
    const vertex = /^\s*-?\d+(\s+[-+.\d]+){8}/;
    const normal = 4 + 'xyz'.indexOf(axis);
    for (let i = 0; i + 2 < lines.length; ++i) {
        if (!vertex.test(lines[i]) || !vertex.test(lines[i + 1]) || !vertex.test(lines[i + 2]))
            continue;
        if (spoil === 'winding') {
            [lines[i + 1], lines[i + 2]] = [lines[i + 2], lines[i + 1]];
        } else {
            for (let k = i; k < i + 3; ++k) {
                const fields = lines[k].trim().split(/\s+/);
                fields[normal] = fields[normal].startsWith('-') ? fields[normal].slice(1) : `-${fields[normal]}`;
                lines[k] = fields.join(' ');
            }
        }
        i += 2;
    }
    return lines.join('\n');
}

// The plane's axis is up in the picture for z = 0, and for a model lying
// along x mirrored in y, seen from above; the model lying in z = 0 is left
// out: its normals hardly turn towards the lights in the plane, whatever
// their sign.
for (const [name, original, flips] of [['standing', spheres, {x: 'horizontal', y: 'horizontal', z: 'vertical'}],
                                       ['lying', lying, {x: 'horizontal', y: 'vertical'}]])
    for (const axis of Object.keys(flips)) {
        test(`the mirror's picture is the original's flipped, in the plane ${axis} = 0, for a model ${name}`, async () => {
            const {context, page} = await support.openPage(session.browser, session.url);
            mkdirSync(support.artefactDir, {recursive: true});
            const model = join(support.artefactDir, `spheres-${name}.smd`);
            writeFileSync(model, original);
            const mirrored = support.nativeMirror(model, [`--axis=${axis}`]).toString('latin1');
            const shown = await pictures(page, original, mirrored, axis);
            // Seen from the plane, across the model's length.
            assert.equal(shown.flip, flips[axis]);
            const good = support.flipMismatches(shown);
            assert.ok(good.covered > 2000, `the model covers only ${good.covered} pixels`);
            assert.ok(good.mismatches <= good.covered / 200, `${good.mismatches} of ${good.covered} pixels differ`);
            for (const spoil of ['winding', 'normals']) {
                const bad = support.flipMismatches(await pictures(page, original, spoiled(mirrored, spoil, axis), axis));
                assert.ok(bad.mismatches > good.covered / 20,
                          `a mirror with the ${spoil} wrong differs in only ${bad.mismatches} pixels`);
            }
            await context.close();
        });
    }

// The box around the pixels of a picture where the model is drawn, and how
// many inside it are. The model is warm, more red than blue, however lit;
// the background and the plane are not.
function coveredBox({width, height, pixels}) {
    const rgba = Buffer.from(pixels, 'base64');
    const box = {left: width, right: -1, top: height, bottom: -1, inside: 0};
    const covered = (x, y) => rgba[(y * width + x) * 4] > rgba[(y * width + x) * 4 + 2];
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x)
            if (covered(x, y))
                Object.assign(box, {left: Math.min(box.left, x), right: Math.max(box.right, x),
                                    top: Math.min(box.top, y), bottom: Math.max(box.bottom, y)});
    for (let y = box.top; y <= box.bottom; ++y)
        for (let x = box.left; x <= box.right; ++x)
            box.inside += covered(x, y);
    return {...box, width: box.right - box.left + 1, height: box.bottom - box.top + 1};
}

// The original's picture as the page shows it, after "preview" in `row`.
async function shownPicture(page, row) {
    const path = await page.textContent(`#files tbody tr:nth-child(${row}) td`);
    await page.click(`#files tbody tr:nth-child(${row}) button.preview`);
    await page.waitForFunction((path) => document.querySelector('#preview-info').textContent.startsWith(`${path}: `),
                               path);
    const {width, height, original} = await support.previewPixels(page);
    return {width, height, pixels: original};
}

test('a long model mirrored in y (a weapon) is framed along its length, seen from its side', async () => {
    const folder = join(support.artefactDir, 'generated');
    mkdirSync(folder, {recursive: true});
    const model = join(folder, 'lying.smd');
    writeFileSync(model, lying);
    const {context, page} = await support.openPage(session.browser, session.url);
    await page.setInputFiles('#pick-files', model);
    await support.chooseOptions(page, table, ['--axis=y']);
    await support.mirrorAll(page);
    const picture = await shownPicture(page, 1);
    const box = coveredBox(picture);
    // Down its length the three spheres would be one round blot.
    assert.ok(box.width > 2.5 * box.height, `the model is ${box.width} by ${box.height} pixels`);
    assert.ok(box.width > 0.6 * picture.width, `the model fills ${box.width} of ${picture.width} pixels across`);
    await context.close();
});

// The triangles of a model's vertex lines taken three at a time, as 18
// numbers each (three positions, then three normals) in the file's order.
function vertexTriangles(text) {
    const corners = text.split('\n').map((line) => line.trim().split(/\s+/)).filter(
        (fields) => fields.length === 9 && fields.every((field) => Number.isFinite(Number(field))));
    const triangles = [];
    for (let k = 0; k + 2 < corners.length; k += 3) {
        const three = corners.slice(k, k + 3).map((fields) => fields.slice(1, 7).map((field) => Math.fround(Number(field))));
        triangles.push([...three.flatMap((corner) => corner.slice(0, 3)), ...three.flatMap((corner) => corner.slice(3))]);
    }
    return triangles;
}

test('runs of more than three vertex lines preview as the triangles the pass writes, no more', async () => {
    const {context, page} = await support.openPage(session.browser, session.url);
    // Runs of three, four, six and seven vertex lines: every line its own
    // numbers, so that a corner from the wrong line shows.
    let next = 0;
    const run = (length) => Array.from({length}, () => {
        next += 1;
        return `0 ${next}.25 ${next % 5}.5 -${next}.75 0.6 0.0 0.8 0.1 0.2`;
    });
    const model = ['version 1', 'nodes', '0 "root" -1', 'end', 'skeleton', 'time 0', '0 0 0 0 0 0 0', 'end',
                   'triangles', 'a', ...run(3), 'b', ...run(4), 'c', ...run(6), 'd', ...run(7), 'e', ...run(3), 'end', '']
        .join('\n');
    mkdirSync(support.artefactDir, {recursive: true});
    const path = join(support.artefactDir, 'long-runs.smd');
    writeFileSync(path, model);
    const native = support.nativeMirror(path, []);
    const written = vertexTriangles(native.toString('latin1'));
    assert.match(native.said, new RegExp(`triangles mirrored: ${written.length},`));
    const answer = await page.evaluate(async ({original, mirrored}) => {
        const {original: before, mirrored: after} = await window.smd.previewTriangles(new Blob([original]),
                                                                                       new Blob([mirrored]));
        const triangles = ({data}) => Array.from({length: data.length / 18}, (_, t) => Array.from(data.slice(18 * t, 18 * t + 18)));
        return {original: {total: before.total, triangles: triangles(before)},
                mirrored: {total: after.total, triangles: triangles(after)}};
    }, {original: model, mirrored: native.toString('latin1')});
    // The mirror's file holds the triangles written, corners first, third,
    // second, x and nx changed in sign: the original's, as the pass took them.
    const taken = written.map((t) => [0, 2, 1].flatMap((corner) => [-t[3 * corner], t[3 * corner + 1], t[3 * corner + 2]])
        .concat([0, 2, 1].flatMap((corner) => [-t[9 + 3 * corner], t[9 + 3 * corner + 1], t[9 + 3 * corner + 2]])));
    assert.equal(answer.original.total, written.length);
    assert.deepEqual(answer.original.triangles, taken);
    assert.equal(answer.mirrored.total, written.length);
    assert.deepEqual(answer.mirrored.triangles, written);
    await context.close();
});

test('the page previews a mirrored file, and keeps a screenshot', async () => {
    const {context, page} = await support.openPage(session.browser, session.url);
    await page.setInputFiles('#pick-files', [arm, join(support.rootDir, 'examples/cube.smd')]);
    await support.mirrorAll(page);
    await page.click('#files tbody tr:nth-child(1) button.preview');
    await page.waitForFunction(() => /arm_left.smd: 24 triangles/.test(document.querySelector('#preview-info').textContent));
    mkdirSync(support.artefactDir, {recursive: true});
    await page.screenshot({path: join(support.artefactDir, 'page.png'), fullPage: true});
    await context.close();
});

test('a large model is drawn without holes, flat, whole to four times the cap, with a note', async () => {
    // With the cap at 100: a sheet of 14 by 14 squares, 392 triangles, is
    // all drawn; one of 20 by 20, 800, the first 400, its lower ten rows.
    const {context, page} = await support.openPage(session.browser, `${session.url}?preview-cap=100`);
    const folder = join(support.artefactDir, 'generated');
    mkdirSync(folder, {recursive: true});
    const sheets = [{squares: 14, said: /: 392 triangles; large model: all of them drawn whole and flat/, rows: 14},
                    {squares: 20, said: /: 800 triangles; large model: the first 400 of them drawn whole and flat/,
                     rows: 10}];
    const pictures = [];
    for (const {squares} of sheets) {
        // Facing -y, counter-clockwise seen from there, row by row up z.
        const corner = (i, j) => `0 ${(0.5 + (4 * i) / squares).toFixed(6)} 1.000000 ${((4 * j) / squares).toFixed(6)} ` +
            '0.000000 -1.000000 0.000000 0.000000 0.000000';
        const lines = [];
        for (let j = 0; j < squares; ++j)
            for (let i = 0; i < squares; ++i)
                lines.push('skin', corner(i, j), corner(i + 1, j), corner(i + 1, j + 1),
                           'skin', corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
        const model = join(folder, `sheet-${squares}.smd`);
        writeFileSync(model, `version 1\nnodes\n0 "root" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\n` +
                      `triangles\n${lines.join('\n')}\nend\n`);
        pictures.push(model);
    }
    await page.setInputFiles('#pick-files', pictures);
    await support.mirrorAll(page);
    const heights = [];
    for (const [index, {said}] of sheets.entries()) {
        const box = coveredBox(await shownPicture(page, index + 1));
        assert.match(await page.textContent('#preview-info'), said);
        assert.match(await page.textContent('#preview-info'), /Back faces are culled: a wrong winding would show as holes/);
        // Every pixel of the sheet's picture drawn: no triangle left out.
        assert.ok(box.width > 50 && box.height > 20, `the sheet is ${box.width} by ${box.height} pixels`);
        assert.ok(box.inside > 0.99 * box.width * box.height,
                  `${box.width * box.height - box.inside} pixels of the sheet's ${box.width * box.height} are not drawn`);
        heights.push(box.height / box.width);
    }
    // The second sheet's first ten rows of twenty: half as high for its width.
    assert.ok(Math.abs(heights[1] / heights[0] - 0.5) < 0.05, `heights for the width ${heights.join(' and ')}`);
    await context.close();
});

test('from far down a long list, the preview is brought into view; Clear takes it away', async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    t.after(() => rmSync(folder, {recursive: true, force: true}));
    const cube = readFileSync(join(support.rootDir, 'examples/cube.smd'));
    const paths = Array.from({length: 80}, (_, i) => join(folder, `cube-${i}.smd`));
    for (const path of paths)
        writeFileSync(path, cube);
    const {context, page} = await support.openPage(session.browser, session.url);
    const help = await page.textContent('#preview-info');
    await page.setInputFiles('#pick-files', paths);
    await support.mirrorAll(page);
    const list = await page.$eval('#files', (files) => files.getBoundingClientRect().height);
    assert.ok(list > 3000, `the list is only ${list} pixels high`);
    const last = `#files tbody tr:nth-child(${paths.length})`;
    for (const row of [1, paths.length]) {
        await page.evaluate(() => window.scrollTo(0, 0));
        assert.ok(coveredBox(await shownPicture(page, row)).inside > 1000);
        const box = await page.$eval('#preview', (preview) => {
            const {top, bottom} = preview.getBoundingClientRect();
            return {top, bottom, viewport: window.innerHeight};
        });
        assert.ok(box.top >= 0 && box.bottom <= box.viewport, `the preview is at ${box.top} to ${box.bottom}`);
    }
    assert.ok(await page.isVisible(last));

    await page.click('#clear');
    assert.equal(await page.$$eval('#files tbody tr', (rows) => rows.length), 0);
    assert.equal(await page.$eval('#pick-files', (input) => input.files.length), 0);
    assert.equal(await page.textContent('#preview-info'), help);
    const empty = await page.evaluate(() => {
        const {original, mirrored} = window.smd.preview.pixels();
        return [original, mirrored].every((rgba) => rgba.every((value, i) => value === rgba[i % 4]));
    });
    assert.ok(empty, 'the preview still shows a model');
    await context.close();
});
