// The page: files in, options, the mirroring worker, downloads, the zip
// worker and the preview. Every byte of a mirror comes from the library in
// the worker; the page only moves Blobs around.
import {createAnimation} from './animation.js';
import {createPreview} from './preview.js';

const $ = (id) => document.getElementById(id);

// The library is WebAssembly with SIMD, which every current browser runs.
// An older one would fail to load it: it is told so, and the page stops
// here. The probe is the smallest module that uses a SIMD instruction (a
// function returning i8x16.splat of 0).
const simdProbe = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01,
                                  0x7b, 0x03, 0x02, 0x01, 0x00, 0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b]);
if (!WebAssembly.validate(simdProbe)) {
    $('simd-note').hidden = false;
    throw new Error('this browser does not run WebAssembly SIMD');
}
// Triangles shown per model with their normals at most (the tests set a
// small number); a larger model is shown flat, up to four times as many.
const previewCap = Number(new URLSearchParams(location.search).get('preview-cap')) || 200000;
const previewLightCap = 4 * previewCap;

const entries = [];  // {file, given, path, row, outcome}
let batch = 0;
let batchEntries = [];
let batchFinished = null;

function whenReady(worker) {
    return new Promise((resolve, reject) => {
        worker.addEventListener('message', function first(event) {
            if (event.data.type === 'ready') {
                worker.removeEventListener('message', first);
                resolve(event.data);
            }
        });
        worker.addEventListener('error', reject);
    });
}

// The workers: their scripts beside the page, or, in the page made into one
// file (bundle.mjs), their code carried inline, run from Blob URLs (a page
// opened from a file may load no script of its own).
function startWorker(script, options) {
    const inline = globalThis.smdInlineWorkers?.[script];
    if (!inline)
        return new Worker(script, options);
    return new Worker(URL.createObjectURL(new Blob([inline], {type: 'text/javascript'})));
}

const mirrorWorker = startWorker('mirror-worker.js');
const zipWorker = startWorker('zip-worker.js', {type: 'module'});
const preview = createPreview($('preview'));

function formatSize(bytes) {
    if (bytes < 1024)
        return `${bytes} B`;
    if (bytes < 1 << 20)
        return `${(bytes / 1024).toFixed(1)} KiB`;
    return `${(bytes / (1 << 20)).toFixed(1)} MiB`;
}

function baseName(path) {
    return path.slice(path.lastIndexOf('/') + 1);
}

function setProgress(done, total, text) {
    $('progress').max = total || 1;
    $('progress').value = done;
    $('status').textContent = text;
}

// The same file given again: the same path, size and time of change, and
// the same bytes (files of one name unpacked together share the rest).
function looksSame(entry, file, path) {
    return entry.given === path && entry.file.size === file.size && entry.file.lastModified === file.lastModified;
}

async function sameBytes(one, other) {
    const [a, b] = await Promise.all([one.arrayBuffer(), other.arrayBuffer()]).then((buffers) =>
        buffers.map((buffer) => new Uint8Array(buffer)));
    return a.length === b.length && a.every((byte, at) => byte === b[at]);
}

// A path no file listed has: `path` itself, else its name numbered, as
// "model (2).smd", for a file of the same name from another folder (files
// picked or dropped come without their folder).
function freePath(path) {
    const taken = (candidate) => entries.some((entry) => entry.path === candidate);
    const dot = path.lastIndexOf('.');
    const [stem, extension] = dot > path.lastIndexOf('/') + 1 ? [path.slice(0, dot), path.slice(dot)] : [path, ''];
    let candidate = path;
    for (let number = 2; taken(candidate); ++number)
        candidate = `${stem} (${number})${extension}`;
    return candidate;
}

async function addFiles(list) {
    for (const {file, path: given} of list) {
        const twin = entries.find((entry) => looksSame(entry, file, given));
        if (twin && await sameBytes(twin.file, file))
            continue;  // the same file dropped twice
        const path = freePath(given);
        const row = document.createElement('tr');
        row.innerHTML = '<td></td><td></td><td></td><td></td>';
        row.cells[0].textContent = path;
        row.cells[1].textContent = formatSize(file.size);
        row.cells[2].textContent = 'not mirrored yet';
        $('files').tBodies[0].append(row);
        entries.push({file, given, path, row, outcome: null});
    }
    $('mirror-all').disabled = entries.length === 0;
}

function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The table of options, as the library has it (see files/options.h), once
// the worker is ready: {groups, options}.
let table = null;

function element(tag, attributes = {}, ...children) {
    const made = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes))
        if (value !== false)
            made.setAttribute(name, value === true ? '' : value);
    made.append(...children);
    return made;
}

// Children with a space between each two, as the lines of markup have.
function spaced(parent, children) {
    children.forEach((child, index) => parent.append(...(index ? [' ', child] : [child])));
    return parent;
}

// The labelled controls of one option: radio buttons, a checkbox, a file
// or a text area, each marked with the option's name.
function controlsOf(option) {
    const id = option.name.replace(/^--/, '');
    const mark = {'data-option': option.name};
    switch (option.control) {
    case 'choice':
        return option.choices.map(({value, label}, index) => element('label', {},
            element('input', {type: 'radio', name: id, value, checked: index === 0, ...mark}), ` ${label}`));
    case 'checkbox':
        return [element('label', {}, element('input', {type: 'checkbox', id, checked: option.checked, ...mark}),
                        ` ${option.label}`)];
    case 'alternative':
        return [element('label', {}, element('input', {type: 'radio', name: option.group, value: option.name, ...mark}),
                        ` ${option.label}`)];
    case 'file':
        return [element('label', {}, `${option.label} `,
                        element('input', {type: 'file', id, accept: option.accept || false, ...mark}))];
    case 'lines':
        return [element('label', {}, option.label, element('br'),
                        element('textarea', {id, rows: 2, cols: 40, ...mark}))];
    }
    return [];
}

// The form: a fieldset for each group; options that need another shown
// only once it is chosen.
function buildForm() {
    const fieldsets = table.groups.map((group) => {
        const options = table.options.filter((option) => option.page && option.group === group.id);
        const shown = [];
        if (options.some((option) => option.control === 'alternative'))
            shown.push(element('label', {}, element('input', {type: 'radio', name: group.id, value: '', checked: true,
                                                              'data-option': ''}), ` ${group.none}`));
        const needing = new Map();  // the controls shown once the option they need is chosen
        for (const option of options) {
            if (option.needs && !needing.has(option.needs)) {
                needing.set(option.needs, []);
                shown.push(element('div', {hidden: true, 'data-needs': option.needs}));
            }
            (option.needs ? needing.get(option.needs) : shown).push(...controlsOf(option));
        }
        for (const box of shown.filter((child) => child.dataset.needs))
            spaced(box, needing.get(box.dataset.needs));
        return spaced(element('fieldset', {}, element('legend', {}, group.legend)), ['', ...shown]);
    });
    spaced($('options'), fieldsets);
    $('options').addEventListener('change', showNeeded);
    $('options').addEventListener('input', showNeeded);
}

// The values the form gives an option: [] when it is not chosen, [null]
// for a flag that is.
function valuesOf(option) {
    const controls = [...document.querySelectorAll(`#options [data-option="${option.name}"]`)];
    switch (option.control) {
    case 'choice':
        return controls.filter((control) => control.checked).map((control) => control.value);
    case 'checkbox':
    case 'alternative':
        return controls[0].checked ? [null] : [];
    case 'file':
        return controls[0].files.length ? [controls[0].files[0].name] : [];
    case 'lines':
        return controls[0].value.split('\n').map((line) => line.trim()).filter(Boolean);
    }
    return [];
}

// The library says what the tool says, naming the tool's options
// ("--pair NAME=NAME", "--rest REFERENCE", "--skeleton"); the page says the
// same of its controls, in quotes: a label without its explanation (what
// follows " (" or ":", or the clause that shows how to write the value), or
// a choice's legend.
let pageWords = new Map();  // an option's name: the page's words for it

function wordsOf(option) {
    if (option.control === 'choice')
        return `"${table.groups.find((group) => group.id === option.group).legend}"`;
    let label = option.label.replace(/ \(.*|:.*/s, '');
    const clause = label.indexOf(', ');
    if (option.value && clause >= 0 && label.slice(clause).includes(option.value))
        label = label.slice(0, clause);
    return `"${label.trim()}"`;
}

// An option's name in the library's words, with the name of its value
// after it when there is one.
const toolWords = /(?<![\w-])(--[a-z][a-z-]*)(?: [A-Z][A-Z=_]*(?![\w-]))?/g;

// The library suggests pairs as the options to give, each value a shell
// word ("--pair 'wing one=wing_b' --pair a_1=a_2"); the page gives the
// values as they are typed in its control, one a line. (A value's name,
// NAME=NAME, is said as the control alone.)
const shellWord = String.raw`'(?:[^']|'\\'')*'|[^\s'();&|<>]*=[^\s'();&|<>]*`;
const suggested = new RegExp(String.raw`(?<![\w-])(--[a-z][a-z-]*) (?:${shellWord})(?: \1 (?:${shellWord}))*`, 'g');

function unquoted(word) {
    return word.startsWith("'") ? word.slice(1, -1).replaceAll("'\\''", "'") : word;
}

// What the tool says of its own command line, as the page says it.
const toolPhrases = [['--output-dir DIR MODEL.qc', "a model's folder picked with its .qc"]];

function inPageWords(text) {
    for (const [tool, page] of toolPhrases)
        text = text.replaceAll(tool, page);
    return text.replace(suggested, (run, name) => {
        if (!pageWords.has(name) || /^--[a-z-]+ [A-Z][A-Z=_]*$/.test(run))
            return run;
        // A value given, named before what is wrong with it ("--pair a=b: ...").
        if (/^--[a-z-]+ [^\s']*:$/.test(run))
            return `${pageWords.get(name)} ${run.slice(name.length + 1)}`;
        const values = [...run.matchAll(new RegExp(`${name} (${shellWord})`, 'g'))].map((found) => unquoted(found[1]));
        return `${values.join(', ')} (one a line in ${pageWords.get(name)})`;
    }).replace(toolWords, (words, name) => pageWords.get(name) ?? words);
}

function optionNamed(name) {
    return table.options.find((option) => option.name === name);
}

function isChosen(option) {
    return (!option.needs || isChosen(optionNamed(option.needs))) && valuesOf(option).length > 0;
}

function showNeeded() {
    for (const box of document.querySelectorAll('#options [data-needs]'))
        box.hidden = !isChosen(optionNamed(box.dataset.needs));
}

// What the form asks for: the arguments, as the tool takes them; the files
// they name, by their names; and the words that say so.
function chosenOptions() {
    const chosen = {arguments: [], files: {}, said: []};
    for (const option of table.options.filter((option) => option.page)) {
        if (option.needs && !isChosen(optionNamed(option.needs)))
            continue;
        for (const value of valuesOf(option)) {
            chosen.arguments.push(value === null ? option.name : `${option.name}=${value}`);
            if (option.said)
                chosen.said.push(option.said.replace('%s', value));
        }
        if (option.control === 'file' && valuesOf(option).length) {
            const file = document.querySelector(`#options [data-option="${option.name}"]`).files[0];
            chosen.files[file.name] = file;
        }
    }
    chosen.said = chosen.said.join(', ');
    return chosen;
}

// What a row's result says before the tool's words: a file mirrored or
// copied; a .qc, its model; a file of a model, its role and mode there.
function resultText(outcome) {
    const {model} = outcome;
    if (model?.files !== undefined) {
        if (outcome.result === 0)
            return `model of ${model.files} files mirrored in ${outcome.optionsText}`;
        return model.files ? `model failed: ${model.failed} of ${model.files} files not written` : 'failed';
    }
    if (model)
        return outcome.result === 0 ? `${model.role} of ${model.script}: ${inPageWords(model.mode)}`
                                    : `failed: ${model.role} of ${model.script}`;
    if (outcome.result !== 0)
        return 'failed';
    return outcome.changed ? `mirrored in ${outcome.optionsText}` : 'copied unchanged';
}

function showOutcome(entry) {
    const {row, outcome} = entry;
    const cell = row.cells[2];
    const actions = row.cells[3];
    actions.textContent = '';
    cell.className = outcome.result === 0 ? '' : 'failed';
    cell.textContent = resultText(outcome);
    // A model's files are written whatever else of it failed.
    if (outcome.blob) {
        const save = document.createElement('button');
        save.textContent = 'download';
        save.className = 'download';
        save.onclick = () => download(outcome.blob, baseName(entry.path));
        actions.append(save);
    }
    if (outcome.result === 0 && outcome.triangles > 0) {
        const look = document.createElement('button');
        look.textContent = 'preview';
        look.className = 'preview';
        look.onclick = () => showPreview(entry);
        actions.append(look);
    }
    // The tool's own words, from the library: what was mirrored, or what
    // failed and why; the notes and hints. The bones paired, a long line on
    // a rig, are folded away under their number (a model's, under each
    // file's name), whatever else is said.
    for (const line of inPageWords(outcome.message).split('\n').filter(Boolean)) {
        const message = element('div', {class: 'message'}, line);
        const [, path, pairs] = line.match(/^smd-reflect: (.+?): bone pairs: (.*)$/) || [];
        const paired = pairs && pairs !== 'none' ? pairs.split(' = ').length - 1 : 0;
        const summary = `${path === entry.path ? '' : `${path}: `}bone pairs: ${paired}`;
        cell.append(paired ? element('details', {class: 'pairs'}, element('summary', {}, summary), message) : message);
    }
}

function mirrorAll() {
    if (entries.length === 0)
        return Promise.resolve();
    const {said, ...chosen} = chosenOptions();
    batch += 1;
    batchEntries = entries.slice();
    $('mirror-all').disabled = true;
    $('download-zip').disabled = true;
    for (const entry of batchEntries)
        entry.row.cells[2].textContent = 'waiting';
    mirrorWorker.postMessage({type: 'mirror', batch, options: chosen,
                              files: batchEntries.map(({file, path}) => ({file, path}))});
    return new Promise((resolve) => {
        batchFinished = () => {
            $('mirror-all').disabled = false;
            $('download-zip').disabled = !entries.some((entry) => entry.outcome?.blob);
            const failed = batchEntries.filter((entry) => entry.outcome.result !== 0).length;
            setProgress(1, 1, `${batchEntries.length - failed} of ${batchEntries.length} files mirrored` +
                        (failed ? `, ${failed} failed` : ''));
            resolve();
        };
        batchEntries.optionsText = said;
        batchEntries.options = chosen;
    });
}

let lastHeap = 0;
mirrorWorker.onmessage = (event) => {
    const message = event.data;
    if (message.batch !== batch)
        return;
    if (message.type === 'progress') {
        setProgress(message.done, message.total,
                    `mirroring: ${formatSize(message.done)} of ${formatSize(message.total)}`);
    } else if (message.type === 'mirrored') {
        const entry = batchEntries[message.index];
        entry.outcome = {...message, optionsText: batchEntries.optionsText, options: batchEntries.options};
        lastHeap = message.heap;
        showOutcome(entry);
    } else if (message.type === 'batch-done') {
        batchFinished();
    } else if (message.type === 'batch-refused') {
        // The options or the rest pose were refused: nothing was mirrored.
        for (const entry of batchEntries) {
            entry.outcome = {result: -1, message: ''};
            showOutcome(entry);
        }
        batchFinished();
        $('status').textContent = inPageWords(message.message);
    }
};

// The zip is named after the folder every file came from, when they came
// from one.
function zipName(paths) {
    const folders = new Set(paths.map((path) => (path.includes('/') ? path.slice(0, path.indexOf('/')) : '')));
    const [folder] = folders;
    return folders.size === 1 && folder ? `${folder}-mirrored.zip` : 'mirrored.zip';
}

let zipRequest = 0;
function zipAll() {
    const done = entries.filter((entry) => entry.outcome?.blob);
    zipRequest += 1;
    const id = zipRequest;
    zipWorker.postMessage({id, entries: done.map((entry) => ({path: entry.path, blob: entry.outcome.blob}))});
    return new Promise((resolve, reject) => {
        zipWorker.onmessage = (event) => {
            const message = event.data;
            if (message.id !== id)
                return;
            if (message.type === 'zip-progress') {
                setProgress(message.done, message.total,
                            `zipping: ${formatSize(message.done)} of ${formatSize(message.total)}`);
            } else if (message.type === 'zipped') {
                if (message.error) {
                    $('status').textContent = `the zip failed: ${message.error}`;
                    reject(new Error(message.error));
                    return;
                }
                setProgress(1, 1, `zipped ${done.length} files`);
                download(message.blob, zipName(done.map((entry) => entry.path)));
                resolve();
            }
        };
    });
}

// Asks the mirroring worker and waits for its answer of type `answers`
// to this request.
let workerRequest = 0;
function askWorker(message, answers, transfer = []) {
    workerRequest += 1;
    const id = workerRequest;
    mirrorWorker.postMessage({...message, id}, transfer);
    return new Promise((resolve) => {
        mirrorWorker.addEventListener('message', function answer(event) {
            if (event.data.type === answers && event.data.id === id) {
                mirrorWorker.removeEventListener('message', answer);
                resolve(event.data);
            }
        });
    });
}

function previewTriangles(original, mirrored) {
    return askWorker({type: 'preview', original, mirrored, cap: previewCap, lightCap: previewLightCap}, 'preview');
}

// Counts the Clears, after which a preview asked for before is not shown.
let previewShown = 0;
async function showPreview(entry) {
    const asked = previewShown;
    const answer = await previewTriangles(entry.file, entry.outcome.blob);
    if (asked !== previewShown)
        return;
    const shown = preview.show(answer.original, answer.mirrored, entry.outcome.plane);
    const {total, light} = answer.original;
    const parts = [`${entry.path}: ${total.toLocaleString('en')} triangles`];
    if (light)
        parts.push(`large model: ${shown < total ? `the first ${shown.toLocaleString('en')} of them` : 'all of them'} ` +
                   'drawn whole and flat, shaded from their faces, not by the normals of the file');
    $('preview-info').textContent = parts.join('; ') + '. Back faces are culled: a wrong winding would show as holes.';
    animation.open({original: entry.file, mirrored: entry.outcome.blob, options: entry.outcome.options,
                    offered: animationsFor(entry), most: previewLightCap, expected: total, light,
                    path: entry.path, scripts: scriptsFor(entry), mirroredAt});
    // From far down a long list, the preview is brought into view.
    const box = $('preview').getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight)
        $('preview').scrollIntoView({block: 'center'});
}

// The preview's poses, asked of the mirroring worker (see animation.js).
async function askPose(message, transfer = []) {
    const answer = await askWorker(message, 'pose', transfer);
    lastHeap = answer.heap ?? lastHeap;
    return answer;
}
const animation = createAnimation({ask: askPose, preview});

// The animations a model may play: the files mirrored beside it that hold
// an animation (more than one skeleton frame, or frames and no triangles),
// itself among them when it does.
function animationsFor(entry) {
    return entries.filter(({outcome}) => outcome?.result === 0 &&
                          (outcome.frames > 1 || (outcome.frames > 0 && outcome.triangles === 0)))
        .map((other) => ({label: other.path, original: other.file, mirrored: other.outcome.blob, fps: 30}));
}

// The .qc scripts of the folders above a model, with the files listed by
// their paths, for its sequences, attachments and hit boxes; and, for a
// .qc mirrored as a model, the mirrored files by their paths.
function folderOf(path) {
    return path.includes('/') ? path.slice(0, path.lastIndexOf('/') + 1) : '';
}

function scriptsFor(entry) {
    const files = Object.fromEntries(entries.map((other) => [other.path, other.file]));
    const mirrored = Object.fromEntries(entries.filter((other) => other.outcome?.blob)
        .map((other) => [other.path, other.outcome.blob]));
    return entries.filter((script) => /\.qc$/i.test(script.path) && entry.path.startsWith(folderOf(script.path)))
        .map((script) => ({main: script.path, files,
                           mirrored: script.outcome?.blob && script.outcome.model ? mirrored : null}));
}

// A file of the list by its path, with its mirror: {file, mirrored}, or null
// when it is not there or was not mirrored.
function mirroredAt(path) {
    const found = entries.find((entry) => entry.path === path && entry.outcome?.result === 0);
    return found ? {file: found.file, mirrored: found.outcome.blob} : null;
}

// Folders dropped: walk them, keeping each file's path below the drop.
async function filesOfEntry(entry) {
    if (entry.isFile)
        return [await new Promise((resolve, reject) => entry.file(
            (file) => resolve({file, path: entry.fullPath.replace(/^\//, '')}), reject))];
    const reader = entry.createReader();
    const found = [];
    for (;;) {
        const batchOfEntries = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batchOfEntries.length === 0)
            break;
        for (const child of batchOfEntries)
            found.push(...await filesOfEntry(child));
    }
    return found;
}

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const items = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
    const found = [];
    for (const item of items)
        found.push(...await filesOfEntry(item));
    // Files with no entry (dropped by a page, not from the file system).
    if (items.length === 0)
        found.push(...[...event.dataTransfer.files].map((file) => ({file, path: file.name})));
    addFiles(found);
});
$('pick-files').onchange = (event) => addFiles([...event.target.files].map((file) => ({file, path: file.name})));
$('pick-folder').onchange = (event) => addFiles([...event.target.files].map(
    (file) => ({file, path: file.webkitRelativePath || file.name})));
$('mirror-all').onclick = () => mirrorAll();
$('download-zip').onclick = () => zipAll();
const previewHelp = $('preview-info').textContent;
$('clear').onclick = () => {
    entries.length = 0;
    $('files').tBodies[0].textContent = '';
    $('pick-files').value = '';
    $('pick-folder').value = '';
    preview.clear();
    animation.close();
    previewShown += 1;  // a preview on its way is not shown
    $('preview-info').textContent = previewHelp;
    $('mirror-all').disabled = true;
    $('download-zip').disabled = true;
    setProgress(0, 1, '');
};

// For the tests and the benchmark: the page's state and its own actions.
window.smd = {
    entries,
    preview,
    mirrorAll,
    zipAll,
    previewTriangles,
    animation,
    heap: () => lastHeap,
    chosenOptions,
    inPageWords,
    table: () => table,
    ready: Promise.all([whenReady(mirrorWorker), whenReady(zipWorker)]).then(([mirror]) => {
        lastHeap = mirror.heap;
        table = mirror.options;
        pageWords = new Map(table.options.filter((option) => option.page).map((option) => [option.name, wordsOf(option)]));
        buildForm();
        document.documentElement.dataset.ready = 'true';
    }),
};
