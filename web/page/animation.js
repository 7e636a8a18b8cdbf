// The preview in motion: an animation picked for the model shown, played,
// paused and scrubbed on the original and, in step, its mirror on the
// mirror; the skeleton, attachments and hit boxes where asked for; the
// difference view with its figures. The poses are the library's, in the
// mirroring worker (pose.cpp in the glue); the page asks for a frame when
// the one before has been drawn, so that a slow machine drops frames
// rather than falling behind.
import {createPoseView} from './pose-view.js';

const $ = (id) => document.getElementById(id);

// A distance in model units, as the figures say it.
export function units(value) {
    if (!Number.isFinite(value))
        return String(value);
    if (value === 0)
        return '0';
    return value >= 0.01 ? value.toFixed(value >= 100 ? 1 : 4) : value.toExponential(2);
}

export function createAnimation({ask, preview}) {
    const view = createPoseView(preview);
    let model = null;       // the model shown: its bones and sizes, the options it was mirrored with
    let animation = null;   // the one playing: {frames, fps, sweep}
    let candidates = [];
    let shownFrame = 0;
    let answerOf = null;    // the last frame's answer
    let spare = null;       // its buffers, to be filled again
    let busy = false;
    let wanted = null;
    let playing = false;
    let startedAt = 0;
    let startFrame = 0;
    let loading = 0;        // counts loads: an answer for an older one is dropped
    let opened = 0;         // counts the models opened to the end, for the tests
    // The last frames' times, for the figures: milliseconds from asking for
    // a frame to having drawn it, and the library's part of it, in the
    // worker (posing, skinning, comparing). Kept to the last keptTimes, so
    // that a model left playing does not grow them.
    const frameTimes = [];
    const skinTimes = [];
    const keptTimes = 10000;
    const record = (times, value) => {
        times.push(value);
        if (times.length > keptTimes)
            times.shift();
    };

    const showing = () => ({skeleton: $('show-skeleton').checked, attachments: $('show-attachments').checked,
                            boxes: $('show-hitboxes').checked, difference: $('show-difference').checked});

    function say(id, text) {
        $(id).textContent = text;
    }

    // The figures of the difference view for the frame drawn.
    function sayDifference() {
        if (!model || !showing().difference || !answerOf) {
            say('difference-info', '');
            return;
        }
        const parts = [`largest distance from the mirrored original: ${units(answerOf.largest)} model units in ` +
                       `this frame`];
        const sweep = animation?.sweep;
        if (sweep)
            parts.push(`${units(sweep.largest)} over the animation` +
                       (sweep.done < animation.frames ? ` (so far: ${sweep.done} of ${animation.frames} frames)` : ''));
        let text = parts.join(', ') + ' (green: within a ten-thousandth of the model\'s size, red: a hundredth or more).';
        if (model.sameSkeleton && answerOf.marked) {
            const names = answerOf.marked.map((b) => model.bones[0].names[b]);
            text += names.length
                ? ` Bones that do not stand where their partners' mirrors stood (marked): ${names.join(', ')}.`
                : ' Every bone of a side stands where its partner\'s mirror stood.';
        }
        say('difference-info', text);
    }

    function draw(answer) {
        const show = showing();
        view.pose(answer);
        const marked = [];
        if (model.sameSkeleton && answer.deviations?.length) {
            const {sided, tolerance} = model.bones[0];
            answer.deviations.forEach((deviation, b) => {
                if (sided[b] && !(deviation <= tolerance))
                    marked.push(b);
            });
        }
        answer.marked = marked;
        answer.parts = [];
        for (const side of [0, 1]) {
            view.skeleton(side, model.bones[side], answer.bones[side], show.skeleton,
                          side === 1 && show.difference ? marked : []);
            const parts = model.parts[side];
            answer.parts.push(view.parts(side, answer.bones[side], parts.attachments, parts.boxes, show.attachments,
                                         show.boxes));
        }
        view.difference(show.difference, answer, model.size);
        preview.render();
        answerOf = answer;
        spare = {positions: answer.positions, normals: answer.normals, distances: answer.distances,
                 reflected: answer.reflected};
        sayDifference();
    }

    // Asks for `frame` (of the animation, or the rest pose) and draws it;
    // while another is on its way, the last frame asked for is drawn after
    // it. Resolves once `frame` (or one asked for after it) is drawn.
    let later = null;  // {promise, resolve} of the frame wanted while one is on its way
    async function showFrame(frame) {
        if (!model)
            return;
        if (busy) {
            wanted = frame;
            if (!later) {
                let resolve;
                const promise = new Promise((done) => {
                    resolve = done;
                });
                later = {promise, resolve};
            }
            await later.promise;
            return;
        }
        busy = true;
        const started = performance.now();
        const load = loading;
        const buffers = spare ? [...spare.positions, ...spare.normals, spare.distances, spare.reflected]
            .filter((array) => array?.buffer?.byteLength).map((array) => array.buffer) : [];
        const request = {type: 'pose-frame', frame, normals: !model.light, difference: showing().difference,
                         bones: model.bones.map((bones) => bones.names.length), spare};
        spare = null;
        const answer = await ask(request, buffers);
        if (load === loading) {
            draw(answer);
            shownFrame = frame;
            $('frame').value = String(frame);
            say('frame-label', animation ? `frame ${frame + 1} of ${animation.frames}` : 'rest pose');
            record(frameTimes, performance.now() - started);
            record(skinTimes, answer.libraryMilliseconds);
        }
        busy = false;
        if (wanted !== null) {
            const next = wanted;
            const waiting = later;
            wanted = null;
            later = null;
            await showFrame(next);
            waiting?.resolve();
        }
    }

    // The largest distance over the animation, a few frames at a time
    // between the frames drawn, so that the page stays responsive.
    async function sweep() {
        const playingAnimation = animation;
        if (!playingAnimation || playingAnimation.sweep || !showing().difference)
            return;
        const state = playingAnimation.sweep = {largest: 0, done: 0};
        let step = 1;
        while (state.done < playingAnimation.frames && animation === playingAnimation) {
            const from = state.done;
            const to = Math.min(playingAnimation.frames, from + step);
            const answer = await ask({type: 'pose-sweep', from, to});
            if (animation !== playingAnimation)
                return;
            state.largest = Number.isNaN(answer.largest) || Number.isNaN(state.largest) ? NaN
                : Math.max(state.largest, answer.largest);
            state.done = to;
            // About 40 ms a piece.
            const perFrame = Math.max(answer.milliseconds / (to - from), 0.1);
            step = Math.max(1, Math.min(64, Math.round(40 / perFrame)));
            sayDifference();
        }
    }

    function tick() {
        if (!playing || !animation)
            return;
        const frame = (startFrame + Math.floor((performance.now() - startedAt) * animation.fps / 1000)) % animation.frames;
        if (frame !== shownFrame && !busy)
            showFrame(frame);
        requestAnimationFrame(tick);
    }

    function play() {
        if (!animation || animation.frames < 2)
            return;
        playing = true;
        startedAt = performance.now();
        startFrame = shownFrame;
        say('play', 'pause');
        requestAnimationFrame(tick);
    }

    function pause() {
        playing = false;
        say('play', 'play');
    }

    function setControls() {
        const frames = animation?.frames || 0;
        $('play').disabled = frames < 2;
        $('frame').disabled = frames < 2;
        $('frame').max = String(Math.max(frames - 1, 0));
        $('frame').value = '0';
        $('show-attachments').disabled = !model?.parts.some((part) => part.attachments.length);
        $('show-hitboxes').disabled = !model?.parts.some((part) => part.boxes.length);
    }

    // Picks candidates[index] (0: the rest pose) on the model shown.
    async function choose(index) {
        pause();
        const load = ++loading;
        const candidate = candidates[index];
        const answer = await ask({type: 'pose-animation', original: candidate?.original || null,
                                  mirrored: candidate?.mirrored || null});
        if (load !== loading)
            return;
        if (answer.error) {
            animation = null;
            say('pose-info', `${candidate.label}: ${answer.error}`);
        } else if (candidate) {
            animation = {frames: answer.frames[0], fps: candidate.fps || 30, sweep: null};
            const notes = [];
            if (answer.frames[1] !== answer.frames[0])
                notes.push(`its mirror has ${answer.frames[1]} frames: the first ${Math.min(...answer.frames)} are played`);
            animation.frames = Math.min(...answer.frames);
            if (answer.moved[0] === 0)
                notes.push('it moves no bone of this model (no bone of the same name)');
            say('pose-info', `${candidate.label}: ${animation.frames} frames at ${animation.fps} a second` +
                (notes.length ? `; ${notes.join('; ')}` : '') + model.note);
        } else {
            animation = null;
            say('pose-info', `the rest pose${model.note}`);
        }
        $('animation').value = String(index);
        setControls();
        shownFrame = -1;
        await showFrame(0);
        sweep();
    }

    // The model `entry` shown in the preview, with the files it may play:
    // loads its poses and offers `offered` ({label, original, mirrored, fps}).
    // The sequences of the .qc that names `path` among its reference meshes,
    // as the animations to offer (a sequence's own animation is called "@"
    // and its name), and its attachments and hit boxes.
    function fromScript(path, scripts, mirroredAt) {
        for (const script of scripts) {
            if (script.error || !script.references.includes(path))
                continue;
            const offered = [];
            for (const {name, path: file, fps} of script.animations) {
                const found = file && mirroredAt(file);
                if (found)
                    offered.push({label: `${name.replace(/^@/, '')} (${file})`, original: found.file,
                                  mirrored: found.mirrored, fps});
            }
            return {script: script.main, offered, parts: script.parts, mirroredScript: script.mirroredScript};
        }
        return null;
    }

    async function open({original, mirrored, options, offered, most, expected, light, path, scripts = [], mirroredAt}) {
        pause();
        const load = ++loading;
        model = null;
        animation = null;
        answerOf = null;
        spare = null;
        $('pose').hidden = false;
        say('pose-info', 'reading the bones…');
        say('difference-info', '');
        const answer = await ask({type: 'pose-load', original, mirrored, options, most, expected, scripts});
        if (load !== loading)
            return;
        if (answer.error) {
            say('pose-info', `the poses cannot be shown: ${answer.error}`);
            return;
        }
        const [kept] = answer.sides.map((side) => side.corners / 3);
        // The mirror's bones are the original's nodes: coloured by the same pairs.
        const [first, second] = answer.sides.map((side) => side.bones);
        if (second.names.length === first.names.length)
            second.pairs = first.pairs;
        let note = light ? `; the model is over the preview's cap: its first ${kept.toLocaleString('en')} ` +
                           'triangles are skinned and drawn flat' : '';
        const script = fromScript(path, answer.scripts || [], mirroredAt);
        if (script) {
            offered = script.offered;
            const [attachments, boxes] = ['attachments', 'boxes'].map((kind) => script.parts[0][kind].length);
            if (attachments + boxes)
                note += `; ${attachments} attachments and ${boxes} hit boxes from ${script.script}, on the mirror ` +
                        `where ${script.mirroredScript ? 'the mirrored .qc' : 'the rule for the mirrored .qc'} puts them`;
        }
        model = {bones: answer.sides.map((side) => side.bones), light, note,
                 sameSkeleton: options.arguments.includes('--same-skeleton'),
                 size: 2 * (preview.sides()?.radius || 1),
                 parts: script?.parts || [{attachments: [], boxes: []}, {attachments: [], boxes: []}]};
        candidates = [null, ...offered];
        // Room for the poses around the rest pose's frame.
        if (offered.length)
            preview.widen(1.4);
        const select = $('animation');
        select.textContent = '';
        candidates.forEach((candidate, index) => {
            const option = document.createElement('option');
            option.value = String(index);
            option.textContent = candidate ? candidate.label : 'rest pose';
            select.append(option);
        });
        const mine = model;
        await choose(offered.length ? 1 : 0);
        if (model === mine)
            opened += 1;
    }

    function close() {
        pause();
        ++loading;
        model = null;
        animation = null;
        $('pose').hidden = true;
    }

    $('animation').onchange = () => choose(Number($('animation').value));
    $('play').onclick = () => (playing ? pause() : play());
    $('frame').oninput = () => {
        pause();
        showFrame(Number($('frame').value));
    };
    for (const id of ['show-skeleton', 'show-attachments', 'show-hitboxes', 'show-difference'])
        $(id).onchange = () => {
            if (!playing)
                showFrame(Math.max(shownFrame, 0));
            sweep();
        };

    return {open, close, choose, showFrame, play, pause, frameTimes, skinTimes,
            state: () => ({frame: shownFrame, frames: animation?.frames || 0, playing, answer: answerOf,
                           sweep: animation?.sweep || null, model, opened, busy})};
}
