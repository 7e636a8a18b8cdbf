// The 3D preview: the original on the left, its mirror on the right, one
// camera for both, the mirror plane drawn in each. Back faces are culled, so
// a wrong winding shows as holes; faces are lit by a point light at the
// camera and by one near the model, both in the plane, so that a normal left
// unmirrored shades its face unlike the original's (a light at infinity
// along the plane would not tell them apart).
import * as THREE from 'three';
import {OrbitControls} from './vendor/OrbitControls.js';

const axes = {x: 0, y: 1, z: 2};

function geometryOf(triangles) {
    // 18 floats a triangle: three positions, then three normals.
    const count = triangles.data.length / 18;
    const positions = new Float32Array(count * 9);
    const normals = new Float32Array(count * 9);
    for (let t = 0; t < count; ++t) {
        positions.set(triangles.data.subarray(t * 18, t * 18 + 9), t * 9);
        normals.set(triangles.data.subarray(t * 18 + 9, t * 18 + 18), t * 9);
    }
    const geometry = new THREE.BufferGeometry();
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

export function createPreview(container) {
    const renderer = new THREE.WebGLRenderer({antialias: false, preserveDrawingBuffer: true});
    renderer.setPixelRatio(1);
    renderer.setScissorTest(true);
    container.prepend(renderer.domElement);
    const camera = new THREE.PerspectiveCamera(35, 1, 0.01, 1000);
    camera.up.set(0, 0, 1);  // the format's models stand on z
    const headlight = new THREE.PointLight(0xffffff, 0.5, 0, 0);
    camera.add(headlight);
    const near = new THREE.PointLight(0xffffff, 1.6, 0, 0);
    const controls = new OrbitControls(camera, renderer.domElement);
    const scenes = [new THREE.Scene(), new THREE.Scene()];
    for (const scene of scenes) {
        scene.background = new THREE.Color(0x20242a);
        scene.add(new THREE.AmbientLight(0xffffff, 0.15));
    }
    scenes[0].add(camera);
    let axis = 'x';
    let home = null;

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
    controls.addEventListener('change', render);
    new ResizeObserver(render).observe(container);

    // Looks at the model from a point of the plane, along the plane, with z
    // up: the mirror's picture is then the original's flipped, left to
    // right for x and y, top to bottom for z.
    function resetView() {
        if (!home)
            return;
        const {target, distance} = home;
        const direction = axis === 'y' ? new THREE.Vector3(1, 0, 0) : new THREE.Vector3(0, -1, 0);
        camera.position.copy(target).addScaledVector(direction, distance);
        // In the plane, in front of the model: faces turned to the plane
        // are lit, faces turned away are dark.
        near.position.copy(target).addScaledVector(direction, home.radius * 0.6);
        camera.near = distance / 100;
        camera.far = distance * 100;
        controls.target.copy(target);
        controls.update();
        render();
    }

    function show(original, mirrored, chosenAxis) {
        axis = chosenAxis;
        for (const scene of scenes)
            for (const child of [...scene.children])
                if (child.userData.model) {
                    scene.remove(child);
                    child.traverse((part) => part.geometry?.dispose());
                }
        const models = [original, mirrored].map(geometryOf);
        const box = models[0].boundingBox.clone();
        for (const [index, geometry] of models.entries()) {
            const mesh = new THREE.Mesh(geometry, new THREE.MeshLambertMaterial(
                {color: 0xd8c8a8, side: THREE.FrontSide}));
            const group = new THREE.Group();
            group.userData.model = true;
            group.add(mesh, planeOf(axis, box));
            scenes[index].add(group);
        }
        const sphere = new THREE.Sphere();
        box.getBoundingSphere(sphere);
        const target = sphere.center.clone().setComponent(axes[axis], 0);
        const radius = sphere.radius + sphere.center.distanceTo(target);
        home = {target, radius, distance: Math.max(radius, 1e-3) / Math.sin(THREE.MathUtils.degToRad(17.5)) * 1.1};
        resetView();
        return models[0].attributes.position.count / 3;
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

    return {show, resetView, pixels, render};
}
