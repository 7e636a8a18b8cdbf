// Zips the mirrored files off the page's thread: each Blob read in slices
// and deflated as it streams, the archive collected as Blob parts.
import {Zip, ZipDeflate} from './vendor/fflate.js';

const slice = 1 << 20;
const reader = new FileReaderSync();

onmessage = (event) => {
    const {id, entries} = event.data;
    const parts = [];
    let failure = null;
    const zip = new Zip((error, data, final) => {
        if (error) {
            failure = error;
            return;
        }
        parts.push(new Blob([data]));
        if (final)
            postMessage({type: 'zipped', id, blob: new Blob(parts, {type: 'application/zip'})});
    });
    const total = entries.reduce((sum, entry) => sum + entry.blob.size, 0);
    let done = 0;
    for (const entry of entries) {
        const file = new ZipDeflate(entry.path, {level: 6});
        zip.add(file);
        const size = entry.blob.size;
        if (size === 0)
            file.push(new Uint8Array(0), true);
        for (let position = 0; position < size && !failure; position += slice) {
            const bytes = new Uint8Array(reader.readAsArrayBuffer(entry.blob.slice(position, position + slice)));
            file.push(bytes, position + slice >= size);
            done += bytes.length;
            postMessage({type: 'zip-progress', id, done, total});
        }
    }
    zip.end();
    if (failure)
        postMessage({type: 'zipped', id, error: String(failure)});
};

postMessage({type: 'ready'});
