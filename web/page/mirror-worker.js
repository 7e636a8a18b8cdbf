// The page's mirroring thread: the library in WebAssembly, fed from the
// dropped files in slices (never a whole file in memory) and writing Blob
// parts, so that a model of any size mirrors in bounded memory.
importScripts('smd_reflect.js');

const reader = new FileReaderSync();
let input = null;  // the Blob being read
let position = 0;
let parts = [];
let progress = () => {};

function readInput(buffer, capacity) {
    if (position >= input.size)
        return 0;
    let bytes;
    try {
        bytes = new Uint8Array(reader.readAsArrayBuffer(input.slice(position, position + capacity)));
    } catch (error) {
        return -1;
    }
    library.HEAPU8.set(bytes, buffer);
    position += bytes.length;
    progress(position);
    return bytes.length;
}

function writeOutput(data, size) {
    parts.push(new Blob([library.HEAPU8.subarray(data, data + size)]));
    return 0;
}

function startReading(blob) {
    input = blob;
    position = 0;
}

let library = null;

function mirror(file, path, options, onProgress) {
    startReading(file);
    parts = [];
    progress = onProgress;
    const axis = 'xyz'.indexOf(options.axis);
    const size = library.lengthBytesUTF8(path) + 1;
    const name = library._malloc(size);
    library.stringToUTF8(path, name, size);
    const result = library._web_reflect(name, axis, options.keepDigits ? 1 : 0, options.skeleton ? 1 : 0);
    library._free(name);
    progress = () => {};
    const outcome = {
        result,
        message: library.UTF8ToString(library._web_message()),
        triangles: library._web_triangles(),
        copiedLines: library._web_copied_lines(),
        boneLines: library._web_bone_lines(),
        vertexAnimationLines: library._web_vertex_animation_lines(),
        blob: result === 0 ? new Blob(parts, {type: 'application/octet-stream'}) : null,
    };
    parts = [];
    return outcome;
}

// The preview's triangles of one model (see web_preview in the glue).
function triangles(blob, cap) {
    startReading(blob);
    const total = library._web_preview(cap);
    const count = library._web_preview_count();
    const pointer = library._web_preview_triangles();
    const data = new Float32Array(library.HEAPU8.buffer, pointer, count * 18).slice();
    return {total, stride: library._web_preview_stride(), data};
}

const started = createSmdReflect({readInput, writeOutput}).then((module) => {
    library = module;
    postMessage({type: 'ready', heap: library.HEAPU8.length});
});

onmessage = async (event) => {
    await started;
    const request = event.data;
    if (request.type === 'mirror') {
        // One batch: each file in turn, a failure listed and the rest mirrored.
        const total = request.files.reduce((sum, entry) => sum + entry.file.size, 0);
        let done = 0;
        let last = 0;
        for (const [index, entry] of request.files.entries()) {
            const onProgress = (bytes) => {
                const now = performance.now();
                if (now - last > 100) {
                    last = now;
                    postMessage({type: 'progress', batch: request.batch, done: done + bytes, total});
                }
            };
            const started = performance.now();
            const outcome = mirror(entry.file, entry.path, request.options, onProgress);
            outcome.milliseconds = performance.now() - started;
            done += entry.file.size;
            postMessage({type: 'mirrored', batch: request.batch, index, ...outcome,
                         heap: library.HEAPU8.length});
        }
        postMessage({type: 'progress', batch: request.batch, done: total, total});
        postMessage({type: 'batch-done', batch: request.batch});
    } else if (request.type === 'preview') {
        const original = triangles(request.original, request.cap);
        const mirrored = triangles(request.mirrored, request.cap);
        postMessage({type: 'preview', id: request.id, original, mirrored},
                    [original.data.buffer, mirrored.data.buffer]);
    }
};
