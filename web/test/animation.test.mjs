// The preview in motion: a rigged model and its walk, mirrored by the page,
// played on the original and on the mirror in step. The difference view
// reads nothing but the written numbers' rounding where the skeleton is
// mirrored (--skeleton, --same-skeleton) and a clear distance where only
// the mesh is; the bones of a pair left out are marked; a played frame of
// the mirror is the original's flipped; the frame times are printed and a
// played frame kept as a picture.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import * as support from './support.mjs';

const table = await support.optionTable();
const session = support.servedBrowser();

const folder = join(support.artefactDir, 'animation');
mkdirSync(folder, {recursive: true});

// The rig and its walk written where the page picks them, the right side's
// bones called `right`.
function rigFiles(right, triangles = 3000, frames = 24) {
    const {model, animation} = support.riggedModel(triangles, frames, right);
    const paths = {model: join(folder, `body-${right}.smd`), walk: join(folder, `walk-${right}.smd`)};
    writeFileSync(paths.model, model);
    writeFileSync(paths.walk, animation);
    return paths;
}

// The rig's compile script: the walk as a sequence, attachments on a hand
// (turned) and on the head, hit boxes on both.
function scriptFile(right) {
    const path = join(folder, `body-${right}.qc`);
    writeFileSync(path, [`$modelname "test/body.mdl"`, `$body body "body-${right}.smd"`,
                         `$sequence walk "walk-${right}" fps 24`,
                         '$attachment "grip" "hand_L" 2 0.5 -0.3 rotate 10 90 0', '$attachment "eyes" "head" 0 3 2',
                         '$hbox 4 "hand_L" -1 -1 -1 2 1 1', '$hbox 1 "head" -2 -2 0 2 2 4', ''].join('\n'));
    return path;
}

// The page with the rig and its walk mirrored with `options`, the walk
// playing on the model (its first frame drawn); with its .qc where asked:
// 'mirrored' with them (the model from its .qc), 'added' once they are
// mirrored (the page has no mirrored .qc then).
async function playing(options, right = 'R', url = session.url, script = null) {
    const paths = rigFiles(right);
    const {context, page, errors} = await support.openPage(session.browser, url);
    await page.setInputFiles('#pick-files', [paths.model, paths.walk, ...(script === 'mirrored' ? [scriptFile(right)] : [])]);
    const rest = options.includes('--same-skeleton') ? [`--rest=body-${right}.smd`] : [];
    await support.chooseOptions(page, table, [...options, ...rest], {[`body-${right}.smd`]: paths.model});
    await support.mirrorAll(page);
    if (script === 'added')
        await page.setInputFiles('#pick-files', scriptFile(right));
    await support.playAnimation(page, 1, 1);
    return {context, page, errors};
}

// The difference over the whole walk, once the page has swept it.
async function difference(page) {
    await page.check('#show-difference');
    await page.waitForFunction(() => {
        const {sweep, frames} = window.smd.animation.state();
        return sweep && sweep.done === frames;
    });
    return page.evaluate(() => {
        const {answer, sweep, model} = window.smd.animation.state();
        return {frame: answer.largest, walk: sweep.largest, marked: answer.marked.map((b) => model.bones[0].names[b]),
                said: document.querySelector('#difference-info').textContent};
    });
}

const leftBones = ['thigh', 'calf', 'foot', 'clavicle', 'upperarm', 'forearm', 'hand', 'finger0', 'finger1', 'finger2']
    .map((name) => `${name}_L`);

// The rig is about 70 units tall; its mirror's numbers are written with
// four decimals.
for (const {name, options, right, coincide, marked} of [
    {name: '--skeleton', options: ['--skeleton'], right: 'R', coincide: true, marked: []},
    {name: '--same-skeleton', options: ['--same-skeleton'], right: 'R', coincide: true, marked: []},
    {name: 'the mesh alone, on the unmirrored skeleton', options: [], right: 'R', coincide: false, marked: []},
    // The right side's names made not to pair: the skin still coincides
    // (its vertices keep bones whose frames were mirrored onto themselves),
    // but the left bones stand on their own side.
    {name: '--same-skeleton with the sides left unpaired', options: ['--same-skeleton'], right: 'X', coincide: true,
     marked: leftBones},
]) {
    test(`the difference view, ${name}`, async () => {
        const {context, page, errors} = await playing(options, right);
        const found = await difference(page);
        if (coincide) {
            assert.ok(found.frame < 1e-3 && found.walk < 1e-3, `distances ${found.frame} and ${found.walk}`);
        } else {
            assert.ok(found.frame > 1 && found.walk > 1, `distances ${found.frame} and ${found.walk}`);
        }
        assert.match(found.said, /largest distance from the mirrored original: \S+ model units in this frame, \S+ over the animation/);
        assert.doesNotMatch(found.said, /so far/);
        if (options.includes('--same-skeleton')) {
            assert.deepEqual([...found.marked].sort(), [...marked].sort());
            if (marked.length)
                assert.match(found.said, new RegExp(`do not stand where their partners' mirrors stood \\(marked\\): .*${marked[0]}`));
            else
                assert.match(found.said, /Every bone of a side stands where its partner's mirror stood/);
        }
        assert.deepEqual(errors, []);
        await context.close();
    });
}

test('played, the mirror moves in step as the original\'s mirror image; the frame times are printed', async (t) => {
    const {context, page, errors} = await playing(['--skeleton']);
    await page.check('#show-skeleton');
    assert.equal(await page.textContent('#pose-info'), 'walk-R.smd: 24 frames at 30 a second');
    const frameTimes = await page.evaluate(async () => {
        const {animation} = window.smd;
        animation.frameTimes.length = 0;
        animation.skinTimes.length = 0;
        animation.play();
        await new Promise((resolve) => setTimeout(resolve, 1500));
        animation.pause();
        await animation.showFrame(animation.state().frame);
        return {frames: [...animation.frameTimes], library: [...animation.skinTimes],
                renderer: window.smd.preview.rendererName()};
    });
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    t.diagnostic(`played 1.5 s: ${frameTimes.frames.length} frames drawn, a frame asked for and drawn in a median ` +
                 `${median(frameTimes.frames).toFixed(1)} ms, the library's part ${median(frameTimes.library).toFixed(1)} ms ` +
                 `(3,000 triangles a model; ${frameTimes.renderer})`);
    assert.ok(frameTimes.frames.length >= 5, `only ${frameTimes.frames.length} frames drawn`);
    const {frame, answer} = await page.evaluate(() => window.smd.animation.state());
    assert.ok(frame > 0, 'the walk did not move on');
    assert.equal(answer.frame, frame);
    assert.equal(await page.textContent('#frame-label'), `frame ${frame + 1} of 24`);
    // Both sides drawn from that frame: the mirror's picture is the
    // original's flipped, skeleton and all.
    const shown = await support.previewPixels(page);
    const good = support.flipMismatches(shown);
    assert.ok(good.covered > 2000, `the model covers only ${good.covered} pixels`);
    assert.ok(good.mismatches <= good.covered / 100, `${good.mismatches} of ${good.covered} pixels differ`);

    // Scrubbed to another frame, the rest pose differs from it.
    await page.$eval('#frame', (range) => {
        range.value = '12';
        range.dispatchEvent(new Event('input'));
    });
    await page.waitForFunction(() => window.smd.animation.state().answer.frame === 12);
    assert.equal(await page.textContent('#frame-label'), 'frame 13 of 24');
    const walked = support.flipMismatches(await support.previewPixels(page));
    assert.ok(walked.mismatches <= walked.covered / 100);

    // The played frame kept, with the difference view: the preview and its
    // controls.
    await page.evaluate((frame) => window.smd.animation.showFrame(frame), frame);
    await difference(page);
    const [top, bottom] = await Promise.all(['#preview', '#pose'].map((id) => page.$eval(id, (element) => {
        const box = element.getBoundingClientRect();
        return {y: box.top + window.scrollY, bottom: box.bottom + window.scrollY, x: box.left, width: box.width};
    })));
    await page.screenshot({path: join(support.artefactDir, 'animation.png'), fullPage: true,
                           clip: {x: top.x, y: top.y, width: top.width, height: bottom.bottom - top.y}});
    assert.deepEqual(errors, []);
    await context.close();
});

test('a model over the preview\'s cap is skinned on the triangles it draws, and says so', async () => {
    const {context, page} = await playing(['--skeleton'], 'R', `${session.url}?preview-cap=500`);
    // 3,000 triangles, the cap 500: the first 2,000 drawn flat.
    assert.match(await page.textContent('#pose-info'),
                 /^walk-R\.smd: 24 frames at 30 a second; the model is over the preview's cap: its first 2,000 triangles are skinned and drawn flat$/);
    const found = await difference(page);
    assert.ok(found.walk < 1e-3, `distance ${found.walk}`);
    await context.close();
});

// Where the mirror's attachments and hit boxes stand, against the mirror
// images of the original's, in a frame of the walk: they follow their
// bones, and are where the mirror of the original's are, as the mirrored
// .qc places them, or as the rule would before the .qc is mirrored.
for (const {options, script, placed} of [
    {options: ['--skeleton'], script: 'mirrored', placed: 'the mirrored .qc'},
    {options: ['--same-skeleton'], script: 'mirrored', placed: 'the mirrored .qc'},
    {options: ['--same-skeleton'], script: 'added', placed: 'the rule for the mirrored .qc'},
]) {
    test(`with the model's .qc (${script}), its sequence plays, and its attachments and hit boxes follow their bones, ${options}`, async () => {
        const {context, page, errors} = await playing(options, 'R', session.url, script);
        assert.equal(await page.textContent('#pose-info'),
                     'walk (walk-R.smd): 24 frames at 24 a second; 2 attachments and 2 hit boxes from body-R.qc, ' +
                     `on the mirror where ${placed} puts them`);
        for (const id of ['#show-attachments', '#show-hitboxes']) {
            assert.equal(await page.isDisabled(id), false);
            await page.check(id);
        }
        const reach = [];
        for (const frame of [0, 9, 17]) {
            await page.evaluate((frame) => window.smd.animation.showFrame(frame), frame);
            const {answer} = await page.evaluate(() => window.smd.animation.state());
            for (const kind of ['attachments', 'boxes']) {
                assert.equal(answer.parts[1][kind].length, 2);
                for (const [k, at] of answer.parts[0][kind].entries()) {
                    const image = [-at[0], at[1], at[2]];
                    const off = Math.hypot(...answer.parts[1][kind][k].map((value, i) => value - image[i]));
                    assert.ok(off < 1e-3, `frame ${frame}, ${kind} ${k}: ${off} from the original's mirror image`);
                }
            }
            // The grip moves with the hand: the same distance from it in every frame.
            const names = await page.evaluate(() => window.smd.animation.state().model.bones[0].names);
            const bone = names.indexOf('hand_L');
            const worlds = answer.bones[0];
            const grip = answer.parts[0].attachments[0];
            reach.push(Math.hypot(grip[0] - worlds[12 * bone + 3], grip[1] - worlds[12 * bone + 7], grip[2] - worlds[12 * bone + 11]));
        }
        assert.ok(reach.every((value) => Math.abs(value - reach[0]) < 1e-4), `the grip's reach ${reach}`);
        assert.ok(Math.abs(reach[0] - Math.hypot(2, 0.5, -0.3)) < 1e-4, `the grip's reach ${reach[0]}`);
        assert.deepEqual(errors, []);
        await context.close();
    });
}
