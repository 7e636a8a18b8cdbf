// What the browser tests share: a static server for the built page, headless
// Chromium driven by playwright-core, the native tool to compare with, and
// the models to mirror.
import {spawnSync} from 'node:child_process';
import {createServer} from 'node:http';
import {closeSync, existsSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, statSync, writeSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, delimiter, dirname, extname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import assert from 'node:assert/strict';
import {after, before} from 'node:test';
import {chromium} from 'playwright-core';

export const webDir = resolve(fileURLToPath(import.meta.url), '../..');
export const rootDir = resolve(webDir, '..');
export const distDir = process.env.SMD_REFLECT_WEB_DIST || join(webDir, 'dist');
export const artefactDir = process.env.SMD_REFLECT_WEB_ARTEFACTS || join(webDir, 'test-output');
export const sharedModels = process.env.SMD_REFLECT_SHARED_MODELS || resolve(rootDir, '../shared/models');

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png'};

// Serves `distDir` on a free port of 127.0.0.1.
export async function serve() {
    if (!existsSync(join(distDir, 'smd_reflect.wasm')))
        throw new Error(`no page in ${distDir}: build it first with 'bash web/build.sh'`);
    const server = createServer((request, response) => {
        const path = join(distDir, decodeURIComponent(new URL(request.url, 'http://x').pathname));
        const file = path.endsWith('/') ? join(path, 'index.html') : path;
        if (!file.startsWith(distDir) || !existsSync(file) || !statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {'content-type': types[extname(file)] || 'application/octet-stream'});
        response.end(readFileSync(file));
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    return {server, url: `http://127.0.0.1:${server.address().port}/`};
}

// Chromium: $CHROMIUM, else the first chromium on PATH.
export function chromiumPath() {
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    for (const folder of (process.env.PATH || '').split(delimiter).filter(Boolean))
        for (const name of ['chromium', 'chromium-browser'])
            if (existsSync(join(folder, name)))
                return join(folder, name);
    throw new Error('no chromium on PATH: install it, or set CHROMIUM to its path');
}

// Headless Chromium, WebGL on SwiftShader whatever the machine's GPU; with
// `defaults`, as a user's browser runs: none of playwright's own switches,
// only --headless, a new profile, and the pipe it is driven through.
// Chromium cannot run its sandbox as root, so root runs it without one.
export async function launch({defaults = false} = {}) {
    const asRoot = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
    if (!defaults)
        return chromium.launch({
            executablePath: chromiumPath(),
            headless: true,
            chromiumSandbox: asRoot.length === 0,
            args: [...asRoot, '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
        });
    const profile = mkdtempSync(join(tmpdir(), 'smd-reflect-chromium-'));
    const browser = await chromium.launch({
        executablePath: chromiumPath(),
        ignoreDefaultArgs: true,
        args: ['--headless', ...asRoot, `--user-data-dir=${profile}`, '--remote-debugging-pipe'],
    });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        rmSync(profile, {recursive: true, force: true, maxRetries: 5});
    };
    return browser;
}

// For a test file: the page served and Chromium started before its tests,
// both closed after them.
export function servedBrowser() {
    const session = {};
    before(async () => {
        session.served = await serve();
        session.url = session.served.url;
        session.browser = await launch();
    });
    after(async () => {
        await session.browser?.close();
        session.served?.server.close();
    });
    return session;
}

// A new page on the served page, its workers ready; `requests` lists every
// request it makes from then on.
export async function openPage(browser, url) {
    const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1200, height: 1100}});
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    const requests = [];
    context.on('request', (request) => requests.push(request.url()));
    return {context, page, requests, errors};
}

// The native tool: $SMD_REFLECT, else the first build of it found beside
// the sources.
export function nativeTool() {
    const candidates = [process.env.SMD_REFLECT, join(rootDir, 'build/smd-reflect'),
                        join(rootDir, 'build-land/smd-reflect')].filter(Boolean);
    const tool = candidates.find((path) => existsSync(path));
    if (!tool)
        throw new Error(`no native smd-reflect (tried ${candidates.join(', ')}): build it with ` +
                        `'cmake -S . -B build && cmake --build build -j', or set SMD_REFLECT`);
    return tool;
}

// The native tool's mirror of `input` written to `output`, with `options`
// (arguments as the tool takes them).
export function nativeMirrorTo(input, output, options) {
    const run = spawnSync(nativeTool(), [...options, input, output], {stdio: ['ignore', 'ignore', 'pipe']});
    if (run.status !== 0)
        throw new Error(`the native tool failed on ${input}: ${run.stderr}`);
}

// The native mirror of `input` with `options` (arguments as the tool takes
// them, paths from the input's folder), and what the tool said of it on
// standard error under --verbose, the input named by its file name
// (`failed` when it failed, and no mirror; `refused` too when it refused
// the command line).
export function nativeMirror(input, options) {
    const folder = mkdtempSync(join(tmpdir(), 'smd-reflect-web-'));
    try {
        const output = join(folder, 'mirror.smd');
        const run = spawnSync(nativeTool(), ['--verbose', ...options, basename(input), output],
                              {stdio: ['ignore', 'ignore', 'pipe'], cwd: dirname(input)});
        if (![0, 1, 255].includes(run.status))
            throw new Error(`the native tool gave status ${run.status} on ${input}: ${run.stderr}`);
        const failed = run.status !== 0;
        return Object.assign(failed ? Buffer.alloc(0) : readFileSync(output),
                             {said: run.stderr.toString(), failed, refused: run.status === 255});
    } finally {
        rmSync(folder, {recursive: true, force: true});
    }
}

// The table of options, as the built page's glue exports it (the library's
// own, see src/files/options.h): read once from the page.
let table = null;
export async function optionTable() {
    if (!table) {
        const {server, url} = await serve();
        const browser = await launch();
        try {
            const {page} = await openPage(browser, url);
            table = await page.evaluate(() => window.smd.table());
        } finally {
            await browser.close();
            server.close();
        }
    }
    return table;
}

export function optionNamed(table, name) {
    return table.options.find((option) => option.name === name);
}

// Every way of giving the options both front ends have that need no value
// of the run's own, as lists of arguments: each choice, each flag with and
// without, each alternative of a group or none of them.
export function optionCombinations(table) {
    let combinations = [[]];
    const spread = (ways) => {
        combinations = combinations.flatMap((earlier) => ways.map((way) => [...earlier, ...way]));
    };
    const shared = table.options.filter((option) => option.tool && option.page);
    for (const option of shared) {
        if (option.control === 'choice') {
            spread(option.choices.map(({value}) => [`${option.name}=${value}`]));
        } else if (option.control === 'checkbox') {
            spread([[], [option.name]]);
        } else if (option.control === 'alternative') {
            const group = shared.filter((other) => other.control === 'alternative' && other.group === option.group);
            if (group[0] === option)
                spread([[], ...group.map((alternative) => [alternative.name])]);
        }
    }
    return combinations;
}

// `options` (arguments as the tool takes them) by name: the values each was
// given, null for a flag.
function givenValues(options) {
    const given = new Map();
    for (const argument of options) {
        const equals = argument.indexOf('=');
        const [name, value] = equals < 0 ? [argument, null] : [argument.slice(0, equals), argument.slice(equals + 1)];
        given.set(name, [...(given.get(name) || []), value]);
    }
    return given;
}

// The bundled examples, and the shared third-party models when they are
// beside the checkout (`skipped` says so when they are not).
export function models() {
    const bundled = readdirSync(join(rootDir, 'examples')).filter((name) => name.endsWith('.smd'))
        .map((name) => join(rootDir, 'examples', name));
    if (!existsSync(sharedModels))
        return {paths: bundled, skipped: `the shared models are not at ${sharedModels}: ` +
                'put the shared folder beside the checkout to mirror them too'};
    const shared = readdirSync(sharedModels).filter((name) => name.endsWith('.smd'))
        .map((name) => join(sharedModels, name));
    return {paths: [...bundled, ...shared], skipped: null};
}

// Sets the page's form as a user would to give `options` (arguments as the
// tool takes them; `files` has the path from here of each file they name).
// The options both front ends have that are not given are set to their
// defaults; the page's own stay as they are; those whose needed option is
// not given are hidden, and left alone.
export async function chooseOptions(page, table, options, files = {}) {
    const given = givenValues(options);
    for (const option of table.options.filter((option) => option.page && (option.tool || given.has(option.name)))) {
        const values = given.get(option.name) || [];
        const control = `#options [data-option="${option.name}"]`;
        if (option.needs && !given.has(option.needs))
            continue;
        if (option.control === 'choice') {
            await page.check(`${control}[value="${values[0] ?? option.choices[0].value}"]`);
        } else if (option.control === 'checkbox') {
            await page.setChecked(control, values.length > 0);
        } else if (option.control === 'alternative') {
            const group = table.options.filter((other) => other.control === 'alternative' && other.group === option.group);
            if (values.length)
                await page.check(control);
            else if (!group.some((other) => given.has(other.name)))
                await page.check(`#options input[name="${option.group}"][data-option=""]`);
        } else if (option.control === 'file') {
            await page.setInputFiles(control, values.map((name) => files[name]));
        } else if (option.control === 'lines') {
            await page.fill(control, values.join('\n'));
        }
    }
}

export async function mirrorAll(page) {
    await page.click('#mirror-all');
    await page.waitForFunction(() => !document.querySelector('#mirror-all').disabled &&
                               window.smd.entries.every((entry) => entry.outcome));
}

// What the tool says, as the page says it: its options named as the page's
// controls.
export async function inPageWords(page, text) {
    return page.evaluate((text) => window.smd.inPageWords(text), text);
}

// Checks the page's rows, one for each of `paths` mirrored with `options`
// in that order: each download is the native tool's mirror, named as the
// input, and each row says what the tool says, in the page's words.
export async function expectNativeRows(page, paths, options) {
    const optionsText = options.join(' ') || 'no option';
    for (const [index, path] of paths.entries()) {
        const native = nativeMirror(path, options);
        const row = `#files tbody tr:nth-child(${index + 1})`;
        if (native.failed) {
            // An animation onto the same skeleton with no rest pose.
            assert.equal(await page.$(`${row} button.download`), null);
        } else {
            const {name, bytes} = await downloadBytes(page, `${row} button.download`);
            assert.equal(name, basename(path));
            assert.ok(bytes.equals(native), `${path} with ${optionsText}: ${bytes.length} bytes ` +
                      `from the page, ${native.length} from the tool`);
        }
        const said = await page.$$eval(`${row} .message`, (lines) => lines.map((line) => `${line.textContent}\n`).join(''));
        assert.equal(said, await inPageWords(page, native.said), `${path} with ${optionsText}`);
    }
}

// Saves what clicking `selector` downloads and returns its bytes.
export async function downloadBytes(page, selector) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
    const path = await download.path();
    return {name: download.suggestedFilename(), bytes: readFileSync(path)};
}

// A model of smooth spheres (normals from their centres), one bone:
// asymmetric about every plane when the centres are.
export function spheresModel(spheres, rings = 24, segments = 32) {
    const vertex = (center, radius, theta, phi) => {
        const n = [Math.sin(theta) * Math.cos(phi), Math.sin(theta) * Math.sin(phi), Math.cos(theta)];
        const p = n.map((component, i) => center[i] + radius * component);
        return `0 ${[...p, ...n].map((value) => value.toFixed(6)).join(' ')} 0.000000 0.000000`;
    };
    const lines = ['version 1', 'nodes', '0 "root" -1', 'end', 'skeleton', 'time 0', '0 0 0 0 0 0 0', 'end',
                   'triangles'];
    for (const {center, radius} of spheres)
        for (let ring = 0; ring < rings; ++ring)
            for (let segment = 0; segment < segments; ++segment) {
                const [t0, t1] = [ring, ring + 1].map((r) => (r / rings) * Math.PI);
                const [p0, p1] = [segment, segment + 1].map((s) => (s / segments) * 2 * Math.PI);
                // Counter-clockwise seen from outside.
                const quad = [[t0, p0], [t1, p0], [t1, p1], [t0, p1]].map(([t, p]) => vertex(center, radius, t, p));
                lines.push('skin', quad[0], quad[1], quad[2], 'skin', quad[0], quad[2], quad[3]);
            }
    lines.push('end', '');
    return lines.join('\n');
}

// Writes a model of about `megabytes` MB to `path`: the spheres' triangles
// over and over.
export function writeLargeModel(path, megabytes) {
    const text = spheresModel([{center: [1.3, 0.4, 0.9], radius: 1}, {center: [-0.6, 0.2, 2.2], radius: 0.6}]);
    const start = text.indexOf('triangles\n') + 'triangles\n'.length;
    const end = text.lastIndexOf('end\n');
    const block = Buffer.from(text.slice(start, end));
    const file = openSync(path, 'w');
    try {
        writeSync(file, text.slice(0, start));
        for (let written = 0; written < megabytes * 1e6; written += block.length)
            writeSync(file, block);
        writeSync(file, text.slice(end));
    } finally {
        closeSync(file);
    }
}

// Calls a DevTools method in a worker of the page, found by its script's name.
export async function workerDevTools(browser, script) {
    const session = await browser.newBrowserCDPSession();
    const {targetInfos} = await session.send('Target.getTargets');
    const worker = targetInfos.find((target) => target.type === 'worker' && target.url.endsWith(script));
    const {sessionId} = await session.send('Target.attachToTarget', {targetId: worker.targetId, flatten: false});
    const waiting = new Map();
    let last = 0;
    session.on('Target.receivedMessageFromTarget', (event) => {
        const message = JSON.parse(event.message);
        waiting.get(message.id)?.(message.result);
        waiting.delete(message.id);
    });
    return (method, params = {}) => new Promise((resolve) => {
        const id = ++last;
        waiting.set(id, resolve);
        session.send('Target.sendMessageToTarget', {sessionId, message: JSON.stringify({id, method, params})});
    });
}

// A rigged body standing on z, left and right along x: a spine, legs,
// arms and fingers, the _R bones the mirrors of the _L (their rest
// locals are translations only, x changed in sign), every vertex of a tube
// along a bone on that bone and its parent; its left side thicker, so
// that the mesh is not its own mirror. `right` names the right side's
// bones (a name that does not pair, to leave pairs out). Returns the
// model of `triangles` triangles and an animation of `frames` frames that
// moves every bone, the left arm more than the right.
export function riggedModel(triangles, frames, right = 'R') {
    const bones = [['pelvis', -1, [0, 0, 40]], ['spine1', 0, [0, 0, 6]], ['spine2', 1, [0, 0, 6]],
                   ['spine3', 2, [0, 0, 6]], ['neck', 3, [0, 0, 4]], ['head', 4, [0, 1, 6]]];
    const limbs = [['thigh', 0, [5, 0, -2]], ['calf', 'thigh', [0, 1, -18]], ['foot', 'calf', [0, 4, -17]],
                   ['clavicle', 3, [3, 0, 3]], ['upperarm', 'clavicle', [5, 0, 0]], ['forearm', 'upperarm', [10, 1, 0]],
                   ['hand', 'forearm', [9, 0, 0]], ['finger0', 'hand', [3, 1.5, 0]], ['finger1', 'hand', [3.5, 0, 0]],
                   ['finger2', 'hand', [3, -1.5, -0.5]]];
    for (const [side, sign] of [['L', 1], [right, -1]])
        for (const [name, parent, at] of limbs)
            bones.push([`${name}_${side}`, typeof parent === 'number' ? parent : bones.findIndex(([n]) => n === `${parent}_${side}`),
                        [sign * at[0], at[1], at[2]]]);
    const world = [];
    for (const [, parent, at] of bones)
        world.push(parent < 0 ? at : at.map((value, k) => value + world[parent][k]));
    const six = (value) => value.toFixed(6);
    const header = ['version 1', 'nodes', ...bones.map(([name, parent], b) => `  ${b} "${name}" ${parent}`), 'end',
                    'skeleton', 'time 0', ...bones.map(([, , at], b) => `  ${b} ${at.map(six).join(' ')} 0.000000 0.000000 0.000000`)];
    const lines = [...header, 'end', 'triangles'];
    const tubes = bones.map(([name, parent], b) => ({name, parent, b})).filter(({parent}) => parent >= 0);
    const segments = 24;
    const rings = Math.max(1, Math.ceil(triangles / tubes.length / (2 * segments)));
    let made = 0;
    for (const {name, parent, b} of tubes) {
        const from = world[parent], to = world[b];
        const axis = to.map((value, k) => value - from[k]);
        const length = Math.hypot(...axis) || 1;
        const along = axis.map((value) => value / length);
        // Two directions across the tube.
        const helper = Math.abs(along[2]) < 0.9 ? [0, 0, 1] : [1, 0, 0];
        const cross = (a, c) => [a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]];
        const u = cross(along, helper).map((value, _, all) => value / Math.hypot(...all));
        const v = cross(along, u);
        const radius = (name.startsWith('finger') ? 0.4 : 1.6) * (name.endsWith('_L') ? 1.25 : 1);
        const corner = (ring, segment) => {
            const t = ring / rings, angle = (2 * Math.PI * segment) / segments;
            const normal = [0, 1, 2].map((k) => Math.cos(angle) * u[k] + Math.sin(angle) * v[k]);
            const position = [0, 1, 2].map((k) => from[k] + t * axis[k] + radius * normal[k]);
            return `${parent} ${position.map(six).join(' ')} ${normal.map(six).join(' ')} ${six(t)} ${six(segment / segments)}` +
                ` 2 ${parent} ${six(1 - 0.6 * t)} ${b} ${six(0.6 * t)}`;
        };
        for (let ring = 0; ring < rings; ++ring)
            for (let segment = 0; segment < segments && made < triangles; ++segment) {
                // Counter-clockwise seen from outside.
                const quad = [[ring, segment], [ring, segment + 1], [ring + 1, segment + 1], [ring + 1, segment]]
                    .map(([r, s]) => corner(r, s));
                lines.push('skin', quad[0], quad[1], quad[2]);
                if (++made < triangles)
                    lines.push('skin', quad[0], quad[2], quad[3]);
                ++made;
            }
    }
    lines.push('end', '');
    const walk = ['version 1', 'nodes', ...bones.map(([name, parent], b) => `  ${b} "${name}" ${parent}`), 'end', 'skeleton'];
    for (let f = 0; f < frames; ++f) {
        walk.push(`time ${f}`);
        const phase = (2 * Math.PI * f) / 40;
        for (const [b, [name, , at]] of bones.entries()) {
            const left = name.endsWith('_L');
            const swing = (left && /arm|hand|clavicle/.test(name) ? 0.9 : 0.35) * Math.sin(phase + (left ? 0 : Math.PI) + 0.3 * b);
            const moved = b === 0 ? [0.2 * Math.sin(phase), 0.05 * f, at[2] + 0.5 * Math.cos(2 * phase)] : at;
            walk.push(`  ${b} ${moved.map(six).join(' ')} ${six(swing)} ${six(0.5 * swing * (left ? 1 : -1))} ${six(0.3 * swing)}`);
        }
    }
    walk.push('end', '');
    return {model: lines.join('\n'), animation: walk.join('\n'), bones: bones.length};
}

// Previews row `row` of the page's list and plays its animation `choice`
// (1 the first offered; 0 the rest pose) up to its first frame drawn.
export async function playAnimation(page, row, choice) {
    const opened = await page.evaluate(() => window.smd.animation.state().opened);
    await page.click(`#files tbody tr:nth-child(${row}) button.preview`);
    await page.waitForFunction((opened) => window.smd.animation.state().opened > opened, opened, {timeout: 120000});
    await page.evaluate((choice) => window.smd.animation.choose(choice), choice);
}

// Pixels of the mirror's picture that differ from the original's picture
// flipped as the preview says it is (top to bottom or left to right), not
// counting the pixels next to an edge in either picture.
export function flipMismatches({width, height, original, mirrored, flip}) {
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
            const [fx, fy] = flip === 'vertical' ? [x, height - 1 - y] : [width - 1 - x, y];
            if (differ(a, index(fx, fy), a, 0))  // the corner is background
                ++covered;
            if (differ(b, index(x, y), a, index(fx, fy)) && !nearEdge(a, fx, fy) && !nearEdge(b, x, y))
                ++mismatches;
        }
    return {mismatches, covered};
}

// The preview's two pictures as the page draws them now, RGBA rows in
// base64, and how the mirror's is the original's flipped.
export async function previewPixels(page) {
    return page.evaluate(() => {
        const pictures = window.smd.preview.pixels();
        const base64 = (bytes) => {
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000)
                text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
        };
        return {width: pictures.width, height: pictures.height, flip: window.smd.preview.flip(),
                original: base64(pictures.original), mirrored: base64(pictures.mirrored)};
    });
}
