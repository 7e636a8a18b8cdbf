// The 3D preview: the original on the left, its mirror on the right, one
// camera for both, the mirror plane drawn in each. Back faces are culled, so
// a wrong winding shows as holes; faces are lit by a point light at the
// camera and by one near the model, both in the plane, so that a normal left
// unmirrored shades its face unlike the original's (a light at infinity
// along the plane would not tell them apart). A large model comes as
// positions alone (`light`) and is drawn flat, shaded from its faces.
import * as THREE from 'three';
import {OrbitControls} from './vendor/OrbitControls.js';

const axes = {x: 0, y: 1, z: 2};

function geometryOf(triangles) {
    const geometry = new THREE.BufferGeometry();
    if (triangles.light) {
        // 9 floats a triangle: three positions.
        geometry.setAttribute('position', new THREE.BufferAttribute(triangles.data, 3));
        geometry.computeBoundingBox();
        return geometry;
    }
    // 18 floats a triangle: three positions, then three normals.
    const count = triangles.data.length / 18;
    const positions = new Float32Array(count * 9);
    const normals = new Float32Array(count * 9);
    for (let t = 0; t < count; ++t) {
        positions.set(triangles.data.subarray(t * 18, t * 18 + 9), t * 9);
        normals.set(triangles.data.subarray(t * 18 + 9, t * 18 + 18), t * 9);
    }
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geometry.setAttribute('normal', new THREE.BufferAttribute(normals, 3));
    geometry.computeBoundingBox();
    return geometry;
}

function planeOf(axis, box) {
    // A square in the plane, a little larger than the model's extent in it.
    const size = new THREE.Vector3();
    box.getSize(size);
    const center = new THREE.Vector3();
    box.getCenter(center);
    const extent = Math.max(...size.toArray().filter((_, i) => i !== axes[axis]), 1e-3) * 1.2;
    const geometry = new THREE.PlaneGeometry(extent, extent);
    if (axis === 'x')
        geometry.rotateY(Math.PI / 2);
    else if (axis === 'y')
        geometry.rotateX(Math.PI / 2);
    const group = new THREE.Group();
    group.add(new THREE.Mesh(geometry, new THREE.MeshBasicMaterial(
        {color: 0x66aaff, transparent: true, opacity: 0.15, side: THREE.DoubleSide, depthWrite: false})));
    group.add(new THREE.LineSegments(new THREE.EdgesGeometry(geometry),
                                     new THREE.LineBasicMaterial({color: 0x66aaff})));
    center.setComponent(axes[axis], 0);
    group.position.copy(center);
    return group;
}

function unit(index, sign = 1) {
    return new THREE.Vector3().setComponent(index, sign);
}

// Where the camera looks from, for a model of that extent mirrored in the
// plane of `axis`: from a point of the plane, along it, so that the mirror's
// picture is the original's flipped; across the model's longest extent in
// the plane, so that a long model is seen from its side (a weapon held
// along x, mirrored in y, from above, not down its barrel). z is up, unless
// the camera looks along z: then the plane's axis is, the model's length
// across the picture.
function viewOf(axis, size) {
    const plane = axes[axis];
    // Along y (x for the plane y = 0) unless the model is longer that way.
    const usual = plane === 1 ? 0 : 1;
    const other = 3 - plane - usual;
    const along = size.getComponent(usual) > size.getComponent(other) ? other : usual;
    const from = along === 1 ? unit(1, -1) : unit(along);
    const up = along === 2 ? unit(plane) : unit(2);
    const upward = up.toArray().indexOf(1);
    return {from, up, along, upward, across: 3 - along - upward};
}

export function createPreview(container) {
    const renderer = new THREE.WebGLRenderer({antialias: false, preserveDrawingBuffer: true});
    renderer.setPixelRatio(1);
    renderer.setScissorTest(true);
    container.prepend(renderer.domElement);
    const fov = 35;
    const camera = new THREE.PerspectiveCamera(fov, 1, 0.01, 1000);
    camera.up.set(0, 0, 1);  // the format's models stand on z
    const headlight = new THREE.PointLight(0xffffff, 0.5, 0, 0);
    camera.add(headlight);
    const near = new THREE.PointLight(0xffffff, 1.6, 0, 0);
    // The controls turn about the camera's up, as it was when they were made.
    let controls = null;
    function control() {
        controls?.dispose();
        controls = new OrbitControls(camera, renderer.domElement);
        controls.addEventListener('change', render);
    }
    control();
    const scenes = [new THREE.Scene(), new THREE.Scene()];
    for (const scene of scenes) {
        scene.background = new THREE.Color(0x20242a);
        scene.add(new THREE.AmbientLight(0xffffff, 0.15));
    }
    scenes[0].add(camera);
    let axis = 'x';
    let home = null;
    // Each side's group and mesh, for the poses drawn over them.
    let shown = [];

    function render() {
        const width = container.clientWidth;
        const height = container.clientHeight;
        if (renderer.domElement.width !== width || renderer.domElement.height !== height)
            renderer.setSize(width, height, false);
        const half = Math.floor(width / 2);
        camera.aspect = half / height;
        camera.updateProjectionMatrix();
        // The camera belongs to the first scene; the light must follow it
        // in the second as well.
        for (const [index, scene] of scenes.entries()) {
            scene.add(camera, near);
            renderer.setViewport(index * half, 0, half, height);
            renderer.setScissor(index * half, 0, half, height);
            renderer.render(scene, camera);
        }
    }
    new ResizeObserver(render).observe(container);

    // Looks at the model as viewOf says, from far enough for the model to
    // fill the picture: the mirror's picture is then the original's
    // flipped, top to bottom where the plane's axis is up, else left to
    // right.
    function resetView() {
        if (!home)
            return;
        const {target, distance, view} = home;
        if (!camera.up.equals(view.up)) {
            camera.up.copy(view.up);
            control();
        }
        camera.position.copy(target).addScaledVector(view.from, distance);
        // In the plane, in front of the model: faces turned to the plane
        // are lit, faces turned away are dark.
        near.position.copy(target).addScaledVector(view.from, home.radius * 0.6);
        camera.near = distance / 100;
        camera.far = distance * 100;
        controls.target.copy(target);
        controls.update();
        render();
    }

    // Takes the models away: the view is empty again.
    function clear() {
        for (const scene of scenes)
            for (const child of [...scene.children])
                if (child.userData.model) {
                    scene.remove(child);
                    child.traverse((part) => {
                        part.geometry?.dispose();
                        part.material?.dispose();
                    });
                }
        home = null;
        shown = [];
        render();
    }

    function show(original, mirrored, chosenAxis) {
        axis = chosenAxis;
        clear();
        const models = [original, mirrored].map(geometryOf);
        const box = models[0].boundingBox.clone();
        shown = [];
        for (const [index, geometry] of models.entries()) {
            const mesh = new THREE.Mesh(geometry, new THREE.MeshLambertMaterial(
                {color: 0xd8c8a8, side: THREE.FrontSide, flatShading: Boolean(original.light)}));
            // A posed mesh leaves the rest pose's bounds.
            mesh.frustumCulled = false;
            const group = new THREE.Group();
            group.userData.model = true;
            group.add(mesh, planeOf(axis, box));
            scenes[index].add(group);
            shown.push({group, mesh});
        }
        const sphere = new THREE.Sphere();
        box.getBoundingSphere(sphere);
        const target = sphere.center.clone().setComponent(axes[axis], 0);
        const radius = sphere.radius + sphere.center.distanceTo(target);
        const view = viewOf(axis, box.getSize(new THREE.Vector3()));
        // Far enough for the box's half-extents from the target to fit the
        // picture across and upward, in front of its nearest face.
        const reach = (i) => Math.max(Math.abs(box.min.getComponent(i) - target.getComponent(i)),
                                      Math.abs(box.max.getComponent(i) - target.getComponent(i)), 1e-3);
        const tangent = Math.tan(THREE.MathUtils.degToRad(fov / 2));
        const aspect = Math.floor(container.clientWidth / 2) / Math.max(container.clientHeight, 1) || 1;
        const distance = Math.max(reach(view.across) / (tangent * aspect), reach(view.upward) / tangent) * 1.1 +
                         reach(view.along);
        home = {target, radius, distance, view};
        resetView();
        return models[0].attributes.position.count / 3;
    }

    // How the mirror's picture is the original's flipped: 'vertical' (top
    // to bottom) or 'horizontal'.
    function flip() {
        return home && home.view.upward === axes[axis] ? 'vertical' : 'horizontal';
    }

    // The two pictures as RGBA rows, top row first, for the tests.
    function pixels() {
        render();
        const canvas = renderer.domElement;
        const half = Math.floor(canvas.width / 2);
        const flat = document.createElement('canvas');
        flat.width = canvas.width;
        flat.height = canvas.height;
        const context = flat.getContext('2d');
        context.drawImage(canvas, 0, 0);
        const take = (x) => context.getImageData(x, 0, half, canvas.height).data;
        return {width: half, height: canvas.height, original: take(0), mirrored: take(half)};
    }

    // The models shown, and the size of the view, for what is drawn over
    // them (pose-view.js).
    function sides() {
        return home ? {shown, radius: home.radius, axis} : null;
    }

    // Moves the camera back by `factor` from where it frames the rest pose,
    // for poses that reach out of it.
    function widen(factor) {
        if (!home || home.widened)
            return;
        home.distance *= factor;
        home.widened = true;
        resetView();
    }

    // Waits until the pictures are drawn (for timing what drawing costs).
    function finish() {
        const gl = renderer.getContext();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    }

    // The renderer's name, as the browser gives it.
    function rendererName() {
        const gl = renderer.getContext();
        const info = gl.getExtension('WEBGL_debug_renderer_info');
        return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    }

    return {show, clear, flip, resetView, pixels, render, sides, finish, rendererName, widen};
}
