// The page's mirroring thread: the library in WebAssembly, fed from the
// dropped files in slices (never a whole file in memory) and writing Blob
// parts, so that a model of any size mirrors in bounded memory.
// Inline in the page made into one file, with the WebAssembly as bytes
// (smdReflectWasm); else beside this script.
if (typeof createSmdReflect === 'undefined')
    importScripts('smd_reflect.js');

const reader = new FileReaderSync();
let input = null;  // the Blob being read
let position = 0;
let parts = [];
let progress = () => {};

// The file is read in slices of this size, each served in the pieces the
// pass asks for: every read of the file is a call to the browser. Its
// nodes alone, read before a batch, take a smaller one.
const slice = 16 << 20;
const nodesSlice = 256 << 10;
let sliceSize = slice;
let held = new Uint8Array(0);
let heldAt = 0;

// Each slice is garbage once copied into the WebAssembly memory, but V8
// counts little of it against its young generation and lets hundreds of MiB
// of dead slices pile up before it collects them. A few MB of short-lived
// objects per slice start a young collection, which frees them: the
// worker's memory then stays near 70 MiB on a model of 1 GB, not 270.
function freeOldSlices() {
    let chain = null;
    for (let i = 0; i < 200000; ++i)
        chain = {i, next: i % 1024 ? chain : null};
    return chain;
}

// Time spent in the browser's reading and Blob making, for the benchmark.
let readMilliseconds = 0;
let writeMilliseconds = 0;

function readInput(buffer, capacity) {
    if (heldAt === held.length) {
        const started = performance.now();
        if (position >= input.size)
            return 0;
        try {
            held = new Uint8Array(reader.readAsArrayBuffer(input.slice(position, position + sliceSize)));
        } catch (error) {
            return -1;
        }
        heldAt = 0;
        position += held.length;
        freeOldSlices();
        readMilliseconds += performance.now() - started;
        progress(position);
    }
    const size = Math.min(capacity, held.length - heldAt);
    library.HEAPU8.set(held.subarray(heldAt, heldAt + size), buffer);
    heldAt += size;
    return size;
}

function writeOutput(data, size) {
    const started = performance.now();
    parts.push(new Blob([library.HEAPU8.subarray(data, data + size)]));
    writeMilliseconds += performance.now() - started;
    return 0;
}

function startReading(blob, size = slice) {
    input = blob;
    sliceSize = size;
    position = 0;
    held = new Uint8Array(0);
    heldAt = 0;
}

// The files the options being set name (a rest pose, pairs), by their names.
let namedFiles = {};

// Starts reading the file `files` holds as `name`: 0, or -1 when none.
function streamFrom(files, name) {
    if (!Object.hasOwn(files, name))
        return -1;
    startReading(files[name]);
    return 0;
}

function openFile(name) {
    return streamFrom(namedFiles, name);
}

let library = null;

// Calls `use` with `texts` as C strings in the module's memory, and the
// address of the list of them.
function withTexts(texts, use) {
    const pointers = texts.map((text) => {
        const size = library.lengthBytesUTF8(text) + 1;
        const pointer = library._malloc(size);
        library.stringToUTF8(text, pointer, size);
        return pointer;
    });
    const list = library._malloc(4 * Math.max(pointers.length, 1));
    // The view is made after the last allocation, which may grow the memory.
    new Uint32Array(library.HEAPU8.buffer, list, pointers.length).set(pointers);
    try {
        return use(list, pointers);
    } finally {
        for (const pointer of [...pointers, list])
            library._free(pointer);
    }
}

function withText(text, use) {
    return withTexts([text], (list, [pointer]) => use(pointer));
}

// Sets the options of the next mirrors: `options.arguments` as the tool
// takes them, read by the tool's own code in the library; the files they
// name in `options.files`. 0, or -1 with the tool's reason in the message.
function setOptions(options) {
    namedFiles = options.files;
    try {
        return withTexts(options.arguments, (list) => library._web_set_options(options.arguments.length, list));
    } finally {
        namedFiles = {};
    }
}

function mirror(file, path, onProgress) {
    startReading(file);
    parts = [];
    progress = onProgress;
    readMilliseconds = writeMilliseconds = 0;
    const result = withText(path, (name) => library._web_reflect(name));
    progress = () => {};
    const outcome = {
        result,
        message: library.UTF8ToString(library._web_message()),
        triangles: library._web_triangles(),
        frames: library._web_frames(),
        changed: library._web_changed() !== 0,
        readMilliseconds,
        writeMilliseconds,
        blob: result === 0 ? new Blob(parts, {type: 'application/octet-stream'}) : null,
    };
    parts = [];
    return outcome;
}

// The preview's triangles of one model (see web_preview in the glue): 18
// floats each, or 9 (positions alone) when `light`.
function triangles(blob, cap, lightCap) {
    startReading(blob);
    const total = library._web_preview(cap, lightCap);
    const count = library._web_preview_count();
    const light = library._web_preview_light() !== 0;
    const pointer = library._web_preview_triangles();
    const data = new Float32Array(library.HEAPU8.buffer, pointer, count * (light ? 9 : 18)).slice();
    return {total, light, data};
}

// The preview's poses (pose.cpp in the glue): a model and its mirror read
// once, then an animation on each, then frame after frame posed, skinned
// and compared in the library, each frame's numbers copied into buffers
// the page hands back and forth.
function poseText(side) {
    return library.UTF8ToString(library._web_pose_json(side));
}

// The files of a model's folder, by their paths in the page's list, while
// the library reads them (folder.cpp in the glue): the files picked, or a
// model's mirrored files.
let folderFiles = {};
let folderBytes = null;

function listFolder(folder) {
    const prefix = folder ? `${folder}/` : '';
    const names = new Set();
    for (const path of Object.keys(folderFiles))
        if (path.startsWith(prefix)) {
            const rest = path.slice(prefix.length);
            names.add(rest.includes('/') ? `${rest.slice(0, rest.indexOf('/'))}/` : rest);
        }
    return names.size || !folder ? [...names].join('\n') : null;
}

function openFolderFile(path) {
    if (!Object.hasOwn(folderFiles, path))
        return -1;
    try {
        folderBytes = new Uint8Array(reader.readAsArrayBuffer(folderFiles[path]));
    } catch (error) {
        return -1;
    }
    return folderBytes.length;
}

function takeFolderFile(buffer) {
    library.HEAPU8.set(folderBytes, buffer);
    folderBytes = null;
}

function streamFolderFile(path) {
    return streamFrom(folderFiles, path);
}

// A model's outputs, by their paths in the page's list, as the library
// hands each over (or drops one that failed).
let outputs = {};

function keepOutput(path) {
    if (path !== null)
        outputs[path] = new Blob(parts, {type: 'application/octet-stream'});
    parts = [];
}

const isModelScript = (path) => /\.qc$/i.test(path);

// The lines of a model's messages that are about its file at `path`.
function linesAbout(message, path) {
    return message.split('\n').filter((line) => line.startsWith(`smd-reflect: ${path}: `)).map((line) => `${line}\n`)
        .join('');
}

// Mirrors each model of the batch (each .qc, over the files of the batch)
// by the library's model mirror, as the tool's batch mirrors its models
// first, in the order of their paths (a folder's files come in the
// browser's order): the .qc's row gets the model's messages, each file of
// the model that the page lists its output. Returns the indices of the
// files done.
function mirrorModels(request, plane) {
    const done = new Set();
    const indexOf = new Map(request.files.map(({path}, index) => [path, index]));
    folderFiles = Object.fromEntries(request.files.map(({path, file}) => [path, file]));
    const models = [...indexOf].filter(([path]) => isModelScript(path)).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    try {
        for (const [, index] of models) {
            const entry = request.files[index];
            const started = performance.now();
            outputs = {};
            parts = [];
            const result = withText(entry.path, (name) => library._web_mirror_model(name));
            const message = library.UTF8ToString(library._web_message());
            const {files} = JSON.parse(library.UTF8ToString(library._web_model()));
            const failed = files.filter((file) => file.result !== 0).length;
            for (const file of files) {
                const at = indexOf.get(file.path);
                if (at === undefined || done.has(at) || isModelScript(file.path))
                    continue;  // not listed (missing), an earlier model's, or a model of its own
                done.add(at);
                postMessage({type: 'mirrored', batch: request.batch, index: at, result: file.result,
                             message: linesAbout(message, file.path), triangles: file.triangles, frames: file.frames,
                             changed: file.changed, blob: outputs[file.path] ?? null, plane,
                             model: {script: entry.path, role: file.role, mode: file.mode}});
            }
            done.add(index);
            postMessage({type: 'mirrored', batch: request.batch, index, result, message, triangles: 0, frames: 0,
                         changed: true, blob: outputs[entry.path] ?? null, plane,
                         model: {files: files.length, failed}, milliseconds: performance.now() - started,
                         heap: library.HEAPU8.length});
        }
    } finally {
        folderFiles = {};
        outputs = {};
    }
    return done;
}

function loadPose(request) {
    if (setOptions(request.options) !== 0)
        return {error: library.UTF8ToString(library._web_message())};
    const sides = [];
    for (const [side, blob] of [request.original, request.mirrored].entries()) {
        startReading(blob);
        if (library._web_pose_bones(side) !== 0)
            return {error: poseText(-1)};
        startReading(blob);
        const triangles = library._web_pose_mesh(side, request.most, request.expected ?? 0);
        if (triangles < 0)
            return {error: 'the triangles could not be read'};
        sides.push({triangles, corners: library._web_pose_corners(side), bones: JSON.parse(poseText(side))});
    }
    // The model's .qc, for its sequences, attachments and hit boxes: on the
    // mirror where the rule puts them, or, once the page has the mirrored
    // .qc, where that puts them.
    const scripts = [];
    const read = (main, files, mirrored) => {
        folderFiles = files;
        try {
            return JSON.parse(withText(main, (name) => library.UTF8ToString(library._web_pose_script(name, mirrored))));
        } finally {
            folderFiles = {};
        }
    };
    for (const {main, files, mirrored} of request.scripts || []) {
        const script = {main, ...read(main, files, 0)};
        const mirror = mirrored && !script.error ? read(main, mirrored, 1).mirrored : null;
        const counted = (side) => ['attachments', 'boxes'].map((kind) => side[kind].length).join();
        if (mirror && counted(mirror) === counted(script.parts[1])) {
            script.parts[1] = mirror;
            script.mirroredScript = true;
        }
        scripts.push(script);
    }
    return {sides, scripts};
}

function loadAnimation(request) {
    const frames = [];
    for (const [side, blob] of [request.original, request.mirrored].entries()) {
        if (!blob) {
            library._web_pose_rest(side);
            frames.push(0);
            continue;
        }
        startReading(blob);
        const count = library._web_pose_animation(side);
        if (count < 0)
            return {error: poseText(-1)};
        frames.push(count);
    }
    return {frames, moved: [0, 1].map((side) => library._web_pose_moved(side))};
}

// `count` floats from the module's memory at `pointer`, in `spare` when it
// is the right size.
function copied(pointer, count, spare) {
    const into = spare?.length === count ? spare : new Float32Array(count);
    into.set(new Float32Array(library.HEAPU8.buffer, pointer, count));
    return into;
}

function poseFrame(request) {
    const spare = request.spare || {};
    const started = performance.now();
    const largest = library._web_pose_frame(request.frame, request.normals ? 1 : 0, request.difference ? 1 : 0);
    const answer = {frame: request.frame, largest, positions: [], normals: [], bones: [],
                    libraryMilliseconds: performance.now() - started};
    for (const side of [0, 1]) {
        const corners = library._web_pose_corners(side);
        answer.positions.push(copied(library._web_pose_positions(side), 3 * corners, spare.positions?.[side]));
        if (request.normals)
            answer.normals.push(copied(library._web_pose_normals(side), 3 * corners, spare.normals?.[side]));
        answer.bones.push(copied(library._web_pose_bone_worlds(side), 12 * request.bones[side], null));
    }
    if (request.difference) {
        const corners = Math.min(library._web_pose_corners(0), library._web_pose_corners(1));
        answer.distances = copied(library._web_pose_distances(), corners, spare.distances);
        answer.reflected = copied(library._web_pose_reflected(), 3 * corners, spare.reflected);
        answer.deviations = copied(library._web_pose_deviations(), library._web_pose_deviation_count(), null);
    }
    return answer;
}

function buffersOf(answer) {
    return [...answer.positions, ...answer.normals, ...answer.bones, answer.distances, answer.reflected,
            answer.deviations].filter(Boolean).map((array) => array.buffer);
}

// Ready: with the table of options, from which the page builds its form.
const wasmBinary = globalThis.smdReflectWasm;
const started = createSmdReflect({readInput, writeOutput, openFile, keepOutput, folderList: listFolder,
                                  folderOpen: openFolderFile, folderTake: takeFolderFile, folderStream: streamFolderFile,
                                  ...(wasmBinary ? {wasmBinary} : {})}).then((module) => {
    library = module;
    postMessage({type: 'ready', heap: library.HEAPU8.length,
                 options: JSON.parse(library.UTF8ToString(library._web_options()))});
});

onmessage = async (event) => {
    await started;
    const request = event.data;
    if (request.type === 'mirror') {
        // One batch: each file in turn, a failure listed and the rest mirrored.
        // The options (and the rest pose) are read once for the whole batch,
        // before anything is mirrored.
        if (setOptions(request.options) !== 0) {
            postMessage({type: 'batch-refused', batch: request.batch,
                         message: library.UTF8ToString(library._web_message())});
            return;
        }
        // The pairs' names, checked against the bones of every file first.
        for (const entry of request.files) {
            startReading(entry.file, nodesSlice);
            library._web_read_bones();
        }
        const first = request.files[0]?.path ?? '';
        const single = request.files.length === 1 && !isModelScript(first);
        if (withText(first, (name) => library._web_check_bones(single ? 1 : 0, name)) !== 0) {
            postMessage({type: 'batch-refused', batch: request.batch,
                         message: library.UTF8ToString(library._web_message())});
            return;
        }
        const plane = library.UTF8ToString(library._web_plane());
        const total = request.files.reduce((sum, entry) => sum + entry.file.size, 0);
        const modelled = mirrorModels(request, plane);
        let done = request.files.reduce((sum, entry, index) => sum + (modelled.has(index) ? entry.file.size : 0), 0);
        if (modelled.size)
            postMessage({type: 'progress', batch: request.batch, done, total});
        let last = 0;
        for (const [index, entry] of request.files.entries()) {
            if (modelled.has(index))
                continue;
            const onProgress = (bytes) => {
                const now = performance.now();
                if (now - last > 100) {
                    last = now;
                    postMessage({type: 'progress', batch: request.batch, done: done + bytes, total});
                }
            };
            const started = performance.now();
            const outcome = mirror(entry.file, entry.path, onProgress);
            outcome.milliseconds = performance.now() - started;
            outcome.plane = plane;
            done += entry.file.size;
            postMessage({type: 'mirrored', batch: request.batch, index, ...outcome,
                         heap: library.HEAPU8.length});
        }
        postMessage({type: 'progress', batch: request.batch, done: total, total});
        postMessage({type: 'batch-done', batch: request.batch});
    } else if (request.type === 'pose-load') {
        postMessage({type: 'pose', id: request.id, heap: library.HEAPU8.length, ...loadPose(request)});
    } else if (request.type === 'pose-animation') {
        postMessage({type: 'pose', id: request.id, heap: library.HEAPU8.length, ...loadAnimation(request)});
    } else if (request.type === 'pose-frame') {
        const started = performance.now();
        const answer = poseFrame(request);
        answer.milliseconds = performance.now() - started;
        postMessage({type: 'pose', id: request.id, heap: library.HEAPU8.length, ...answer}, buffersOf(answer));
    } else if (request.type === 'pose-sweep') {
        const started = performance.now();
        const largest = library._web_pose_sweep(request.from, request.to);
        postMessage({type: 'pose', id: request.id, largest, milliseconds: performance.now() - started});
    } else if (request.type === 'preview') {
        const original = triangles(request.original, request.cap, request.lightCap);
        const mirrored = triangles(request.mirrored, request.cap, request.lightCap);
        postMessage({type: 'preview', id: request.id, original, mirrored},
                    [original.data.buffer, mirrored.data.buffer]);
    }
};
