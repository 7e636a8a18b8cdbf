// The page: files in, options, the mirroring worker, downloads, the zip
// worker and the preview. Every byte of a mirror comes from the library in
// the worker; the page only moves Blobs around.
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
// Triangles shown per model at most (the tests set a small one).
const previewCap = Number(new URLSearchParams(location.search).get('preview-cap')) || 200000;

const entries = [];  // {file, path, row, outcome}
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

const mirrorWorker = new Worker('mirror-worker.js');
const zipWorker = new Worker('zip-worker.js', {type: 'module'});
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

function addFiles(list) {
    for (const {file, path} of list) {
        if (entries.some((entry) => entry.path === path))
            continue;  // the same file dropped twice
        const row = document.createElement('tr');
        row.innerHTML = '<td></td><td></td><td></td><td></td>';
        row.cells[0].textContent = path;
        row.cells[1].textContent = formatSize(file.size);
        row.cells[2].textContent = 'not mirrored yet';
        $('files').tBodies[0].append(row);
        entries.push({file, path, row, outcome: null});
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

function showOutcome(entry) {
    const {row, outcome} = entry;
    const cell = row.cells[2];
    const actions = row.cells[3];
    actions.textContent = '';
    cell.className = outcome.result === 0 ? '' : 'failed';
    if (outcome.result === 0) {
        cell.textContent = `mirrored in ${outcome.optionsText}`;
        const save = document.createElement('button');
        save.textContent = 'download';
        save.className = 'download';
        save.onclick = () => download(outcome.blob, baseName(entry.path));
        const look = document.createElement('button');
        look.textContent = 'preview';
        look.className = 'preview';
        look.onclick = () => showPreview(entry);
        actions.append(save, look);
    } else {
        cell.textContent = 'failed';
    }
    // The tool's own words, from the library: what was mirrored, or what
    // failed and why; the notes and hints.
    for (const line of outcome.message.split('\n').filter(Boolean)) {
        const message = document.createElement('div');
        message.className = 'message';
        message.textContent = line;
        cell.append(message);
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
            $('download-zip').disabled = !entries.some((entry) => entry.outcome?.result === 0);
            const failed = batchEntries.filter((entry) => entry.outcome.result !== 0).length;
            setProgress(1, 1, `${batchEntries.length - failed} of ${batchEntries.length} files mirrored` +
                        (failed ? `, ${failed} failed` : ''));
            resolve();
        };
        batchEntries.optionsText = said;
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
        entry.outcome = {...message, optionsText: batchEntries.optionsText};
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
        $('status').textContent = message.message;
    }
};

let zipRequest = 0;
function zipAll() {
    const done = entries.filter((entry) => entry.outcome?.result === 0);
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
                download(message.blob, 'mirrored.zip');
                resolve();
            }
        };
    });
}

let previewRequest = 0;
function previewTriangles(original, mirrored) {
    previewRequest += 1;
    const id = previewRequest;
    mirrorWorker.postMessage({type: 'preview', id, original, mirrored, cap: previewCap});
    return new Promise((resolve) => {
        mirrorWorker.addEventListener('message', function answer(event) {
            if (event.data.type === 'preview' && event.data.id === id) {
                mirrorWorker.removeEventListener('message', answer);
                resolve(event.data);
            }
        });
    });
}

async function showPreview(entry) {
    const answer = await previewTriangles(entry.file, entry.outcome.blob);
    const shown = preview.show(answer.original, answer.mirrored, entry.outcome.plane);
    const parts = [`${entry.path}: ${answer.original.total.toLocaleString('en')} triangles`];
    if (answer.original.stride > 1)
        parts.push(`large model: showing ${shown.toLocaleString('en')} of them (every ${answer.original.stride}th)`);
    $('preview-info').textContent = parts.join('; ') + '. Back faces are culled: a wrong winding would show as holes.';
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
$('clear').onclick = () => {
    entries.length = 0;
    $('files').tBodies[0].textContent = '';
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
    heap: () => lastHeap,
    chosenOptions,
    table: () => table,
    ready: Promise.all([whenReady(mirrorWorker), whenReady(zipWorker)]).then(([mirror]) => {
        lastHeap = mirror.heap;
        table = mirror.options;
        buildForm();
        document.documentElement.dataset.ready = 'true';
    }),
};
