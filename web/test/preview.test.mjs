// The preview shows the mirror as the mirror's bytes say: its picture is the
// original's flipped about the plane, except at the edges of shapes, and a
// mirror with the winding or the normals wrong does not pass that check.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import * as support from './support.mjs';

const table = await support.optionTable();
const session = support.servedBrowser();

const arm = join(support.rootDir, 'examples/arm_left.smd');
// Smooth spheres off every plane, so that a normal's sign shows in the light.
const spheres = support.spheresModel([{center: [1.3, 0.4, 0.9], radius: 1},
                                      {center: [-0.6, 0.2, 2.2], radius: 0.6},
                                      {center: [0.5, -0.3, -1.4], radius: 0.8}]);

// Pixels of the mirror's picture that differ from the original's picture
// flipped about the plane's axis (left to right for x and y, top to bottom
// for z), not counting the pixels next to an edge in either picture.
function flipMismatches({width, height, original, mirrored}, axis) {
    const a = Buffer.from(original, 'base64');
    const b = Buffer.from(mirrored, 'base64');
    const index = (x, y) => (y * width + x) * 4;
    const differ = (p, i, q, j) => Math.max(Math.abs(p[i] - q[j]), Math.abs(p[i + 1] - q[j + 1]),
                                            Math.abs(p[i + 2] - q[j + 2])) > 40;
    const nearEdge = (p, x, y) => {
        for (let dy = -1; dy <= 1; ++dy)
            for (let dx = -1; dx <= 1; ++dx) {
                const nx = Math.min(Math.max(x + dx, 0), width - 1);
                const ny = Math.min(Math.max(y + dy, 0), height - 1);
                if (differ(p, index(x, y), p, index(nx, ny)))
                    return true;
            }
        return false;
    };
    let mismatches = 0;
    let covered = 0;
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x) {
            const [fx, fy] = axis === 'z' ? [x, height - 1 - y] : [width - 1 - x, y];
            if (differ(a, index(fx, fy), a, 0))  // the corner is background
                ++covered;
            if (differ(b, index(x, y), a, index(fx, fy)) && !nearEdge(a, fx, fy) && !nearEdge(b, x, y))
                ++mismatches;
        }
    return {mismatches, covered};
}

async function pictures(page, original, mirrored, axis) {
    return page.evaluate(async ({original, mirrored, axis}) => {
        const answer = await window.smd.previewTriangles(new Blob([original]), new Blob([mirrored]));
        window.smd.preview.show(answer.original, answer.mirrored, axis);
        const pictures = window.smd.preview.pixels();
        const base64 = (bytes) => {
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000)
                text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
        };
        return {width: pictures.width, height: pictures.height,
                original: base64(pictures.original), mirrored: base64(pictures.mirrored)};
    }, {original, mirrored, axis});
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

for (const {value: axis} of support.optionNamed(table, '--axis').choices) {
    test(`the mirror's picture is the original's flipped, in the plane ${axis} = 0`, async () => {
        const {context, page} = await support.openPage(session.browser, session.url);
        mkdirSync(support.artefactDir, {recursive: true});
        const model = join(support.artefactDir, 'spheres.smd');
        writeFileSync(model, spheres);
        const original = spheres;
        const mirrored = support.nativeMirror(model, [`--axis=${axis}`]).toString('latin1');
        const good = flipMismatches(await pictures(page, original, mirrored, axis), axis);
        assert.ok(good.covered > 2000, `the model covers only ${good.covered} pixels`);
        assert.ok(good.mismatches <= good.covered / 200, `${good.mismatches} of ${good.covered} pixels differ`);
        for (const spoil of ['winding', 'normals']) {
            const bad = flipMismatches(await pictures(page, original, spoiled(mirrored, spoil, axis), axis), axis);
            assert.ok(bad.mismatches > good.covered / 20,
                      `a mirror with the ${spoil} wrong differs in only ${bad.mismatches} pixels`);
        }
        await context.close();
    });
}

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

test('a large model is shown thinned, with a note', async () => {
    const {context, page} = await support.openPage(session.browser, `${session.url}?preview-cap=100`);
    // Four hundred triangles side by side.
    const triangles = Array.from({length: 400}, (_, t) => [0, 1, 2].map(
        (c) => `0 ${(t + (c === 1 ? 1 : 0)).toFixed(6)} 1.000000 ${(c === 2 ? 1 : 0).toFixed(6)} ` +
               '0.000000 -1.000000 0.000000 0.000000 0.000000').join('\n')).map((corners) => `skin\n${corners}`);
    const folder = join(support.artefactDir, 'generated');
    mkdirSync(folder, {recursive: true});
    const model = join(folder, 'strip.smd');
    writeFileSync(model, `version 1\nnodes\n0 "root" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\n` +
                  `triangles\n${triangles.join('\n')}\nend\n`);
    await page.setInputFiles('#pick-files', model);
    await support.mirrorAll(page);
    await page.click('#files tbody tr:nth-child(1) button.preview');
    await page.waitForFunction(() => /400 triangles/.test(document.querySelector('#preview-info').textContent));
    assert.match(await page.textContent('#preview-info'), /large model: showing 100 of them \(every 4th\)/);
    await context.close();
});
