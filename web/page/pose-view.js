// What a pose adds to the preview's two models: their skinned corners, the
// skeleton (bones as lines from their parents, a side pair's two bones in
// one colour, bones of no side grey), attachments as small axes, hit boxes
// as wire boxes, and the difference view: the mirror's corners coloured by
// their distance from the mirrored original's, which is drawn over them as
// a veil, and the bones that stand away from their partners' mirrors
// marked. Every number comes from the library in the worker; this only
// draws them.
import * as THREE from 'three';

// A transform from its 12 numbers (3×4, row major): a bone's in model
// space, or a part's on its bone.
function matrixOf(m) {
    return new THREE.Matrix4().set(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 0, 0, 0, 1);
}

function boneMatrix(worlds, bone) {
    return matrixOf(worlds.subarray(12 * bone, 12 * bone + 12));
}

// Colours by bone: each pair its own hue (both bones alike), a bone
// paired with no other grey.
export function boneColors(bones) {
    const colors = new Float32Array(3 * bones.names.length);
    const color = new THREE.Color();
    let hue = 0;
    const hues = new Map();
    for (let b = 0; b < bones.names.length; ++b) {
        const partner = bones.pairs?.[b] ?? b;
        if (partner === b) {
            color.setRGB(0.75, 0.75, 0.75);
        } else {
            const key = Math.min(b, partner);
            if (!hues.has(key)) {
                hues.set(key, hue);
                hue = (hue + 0.618034) % 1;  // hues apart, however many pairs
            }
            color.setHSL(hues.get(key), 0.9, 0.6);
        }
        colors.set([color.r, color.g, color.b], 3 * b);
    }
    return colors;
}

// The corners' colours by distance: green to a ten-thousandth of the
// model's size (float error), then through yellow to red at a hundredth.
export function distanceColors(distances, size, into) {
    const colors = into?.length === 3 * distances.length ? into : new Float32Array(3 * distances.length);
    const low = 1e-4 * size;
    const high = 1e-2 * size;
    const range = Math.log(high / low);
    for (let c = 0; c < distances.length; ++c) {
        const d = distances[c];
        const t = d <= low ? 0 : !(d <= high) ? 1 : Math.log(d / low) / range;
        colors[3 * c] = 0.3 + 0.65 * Math.min(1, 2 * t);
        colors[3 * c + 1] = 0.8 - 0.6 * Math.max(0, 2 * t - 1);
        colors[3 * c + 2] = 0.3 - 0.15 * t;
    }
    return colors;
}

// Points drawn over everything, a fixed size on screen.
function points(count, color, size) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(3 * count), 3));
    const made = new THREE.Points(geometry, new THREE.PointsMaterial(
        {color, size, sizeAttenuation: false, depthTest: false, transparent: true}));
    made.renderOrder = 3;
    made.frustumCulled = false;
    return made;
}

// An attachment's axes: x red, y green, z blue, `length` long.
function axesOf(length) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(
        [0, 0, 0, length, 0, 0, 0, 0, 0, 0, length, 0, 0, 0, 0, 0, 0, length]), 3));
    geometry.setAttribute('color', new THREE.BufferAttribute(new Float32Array(
        [1, 0.2, 0.2, 1, 0.2, 0.2, 0.2, 1, 0.2, 0.2, 1, 0.2, 0.3, 0.5, 1, 0.3, 0.5, 1]), 3));
    const axes = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({vertexColors: true, depthTest: false}));
    axes.renderOrder = 2;
    axes.matrixAutoUpdate = false;
    return axes;
}

// A hit box's edges in its bone's frame.
function boxOf(mins, maxs) {
    const box = new THREE.Box3(new THREE.Vector3(...mins), new THREE.Vector3(...maxs));
    const edges = new THREE.LineSegments(new THREE.EdgesGeometry(new THREE.BoxGeometry(...box.getSize(new THREE.Vector3()).toArray())),
                                         new THREE.LineBasicMaterial({color: 0xffa040, depthTest: false}));
    const centre = box.getCenter(new THREE.Vector3());
    edges.geometry.translate(centre.x, centre.y, centre.z);
    edges.renderOrder = 2;
    edges.matrixAutoUpdate = false;
    return edges;
}

export function createPoseView(preview) {
    let layers = null;  // for the models shown: a side's overlays
    const pointSize = 7;

    // The overlays of the models shown now, made when they are first asked for.
    function sides() {
        const now = preview.sides();
        if (!now || !now.shown.length)
            return null;
        if (layers?.shown !== now.shown) {
            layers = {shown: now.shown, radius: now.radius, side: now.shown.map(() => ({}))};
        }
        return layers;
    }

    // The skinned corners of each side (normals where the model has them).
    function pose(answer) {
        const now = sides();
        if (!now)
            return;
        for (const [side, {mesh}] of now.shown.entries()) {
            const geometry = mesh.geometry;
            const swap = (name, fresh) => {
                const attribute = geometry.getAttribute(name);
                if (!attribute || !fresh || attribute.array.length !== fresh.length)
                    return null;
                const old = attribute.array;
                attribute.array = fresh;
                attribute.needsUpdate = true;
                return old;
            };
            // The arrays drawn before go back to the worker for the next frame.
            answer.positions[side] = swap('position', answer.positions[side]);
            answer.normals[side] = swap('normal', answer.normals[side]);
        }
    }

    // The skeleton of `side` in the pose `worlds` (12 floats a bone), or
    // none; the bones in `marked` drawn as marks.
    function skeleton(side, bones, worlds, visible, marked = []) {
        const now = sides();
        if (!now)
            return;
        const layer = now.side[side];
        const group = now.shown[side].group;
        if (!layer.lines && visible) {
            const children = bones.parents.map((parent, b) => [parent, b]).filter(([parent]) => parent >= 0);
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(6 * children.length), 3));
            const colors = boneColors(bones);
            const lineColors = new Float32Array(6 * children.length);
            children.forEach(([, b], k) => {
                lineColors.set(colors.subarray(3 * b, 3 * b + 3), 6 * k);
                lineColors.set(colors.subarray(3 * b, 3 * b + 3), 6 * k + 3);
            });
            geometry.setAttribute('color', new THREE.BufferAttribute(lineColors, 3));
            layer.lines = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({vertexColors: true, depthTest: false}));
            layer.lines.renderOrder = 2;
            layer.lines.frustumCulled = false;
            layer.children = children;
            layer.joints = points(bones.names.length, 0xffffff, 4);
            layer.joints.geometry.setAttribute('color', new THREE.BufferAttribute(colors, 3));
            layer.joints.material.vertexColors = true;
            layer.joints.material.color.set(0xffffff);
            group.add(layer.lines, layer.joints);
        }
        if (!layer.marks) {
            layer.marks = points(bones.names.length, 0xff3030, 2 * pointSize);
            group.add(layer.marks);
        }
        if (layer.lines) {
            layer.lines.visible = layer.joints.visible = visible;
            if (visible) {
                const at = (b) => [worlds[12 * b + 3], worlds[12 * b + 7], worlds[12 * b + 11]];
                const lines = layer.lines.geometry.getAttribute('position');
                layer.children.forEach(([parent, b], k) => {
                    lines.array.set(at(parent), 6 * k);
                    lines.array.set(at(b), 6 * k + 3);
                });
                lines.needsUpdate = true;
                const joints = layer.joints.geometry.getAttribute('position');
                for (let b = 0; b < bones.names.length; ++b)
                    joints.array.set(at(b), 3 * b);
                joints.needsUpdate = true;
            }
        }
        const marks = layer.marks.geometry;
        marked.forEach((b, k) => marks.getAttribute('position').array.set(
            [worlds[12 * b + 3], worlds[12 * b + 7], worlds[12 * b + 11]], 3 * k));
        marks.getAttribute('position').needsUpdate = true;
        marks.setDrawRange(0, marked.length);
    }

    // Attachments ({bone, matrix}: on a bone, its frame there) and hit boxes
    // ({bone, mins, maxs}) of `side`, following their bones. Returns where
    // they stand in model space: each attachment's origin, each box's centre.
    function parts(side, worlds, attachments, boxes, showAttachments, showBoxes) {
        const now = sides();
        if (!now)
            return;
        const layer = now.side[side];
        const group = now.shown[side].group;
        if (!layer.attachments && attachments.length) {
            layer.attachments = attachments.map(() => axesOf(now.radius * 0.08));
            group.add(...layer.attachments);
        }
        if (!layer.boxes && boxes.length) {
            layer.boxes = boxes.map(({mins, maxs}) => boxOf(mins, maxs));
            group.add(...layer.boxes);
        }
        layer.locals ??= attachments.map(({matrix}) => matrixOf(matrix));
        const standing = {attachments: [], boxes: []};
        for (const [k, axes] of (layer.attachments || []).entries()) {
            axes.visible = showAttachments;
            axes.matrix.multiplyMatrices(boneMatrix(worlds, attachments[k].bone), layer.locals[k]);
            standing.attachments.push(new THREE.Vector3().setFromMatrixPosition(axes.matrix).toArray());
        }
        for (const [k, box] of (layer.boxes || []).entries()) {
            box.visible = showBoxes;
            box.matrix.copy(boneMatrix(worlds, boxes[k].bone));
            const {mins, maxs} = boxes[k];
            standing.boxes.push(new THREE.Vector3(...mins.map((low, i) => (low + maxs[i]) / 2)).applyMatrix4(box.matrix).toArray());
        }
        return standing;
    }

    // The difference view on the mirror's side, or not: its corners
    // coloured by `distances`, the mirrored original (`reflected`, in the
    // mirror's corner order) drawn over them.
    function difference(visible, answer, size) {
        const now = sides();
        if (!now)
            return;
        const layer = now.side[1];
        const {mesh, group} = now.shown[1];
        const material = mesh.material;
        if (material.vertexColors !== visible) {
            material.vertexColors = visible;
            material.color.set(visible ? 0xffffff : 0xd8c8a8);
            material.needsUpdate = true;
        }
        if (layer.overlay)
            layer.overlay.visible = visible;
        if (!visible || !answer?.distances)
            return;
        const corners = mesh.geometry.getAttribute('position').count;
        if (!layer.overlay) {
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(answer.reflected.length), 3));
            // A veil rather than a wire mesh: a software renderer draws a
            // model's edges at several times the cost of its faces.
            layer.overlay = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial(
                {color: 0x80e0ff, transparent: true, opacity: 0.3, depthTest: false, depthWrite: false}));
            layer.overlay.renderOrder = 1;
            layer.overlay.frustumCulled = false;
            group.add(layer.overlay);
            mesh.geometry.setAttribute('color', new THREE.BufferAttribute(new Float32Array(3 * corners).fill(1), 3));
        }
        const overlay = layer.overlay.geometry.getAttribute('position');
        if (overlay.array.length === answer.reflected.length) {
            const old = overlay.array;
            overlay.array = answer.reflected;
            overlay.needsUpdate = true;
            answer.reflected = old;
        }
        const colors = mesh.geometry.getAttribute('color');
        if (answer.distances.length * 3 === colors.array.length) {
            distanceColors(answer.distances, size, colors.array);
            colors.needsUpdate = true;
        }
    }

    return {pose, skeleton, parts, difference};
}
