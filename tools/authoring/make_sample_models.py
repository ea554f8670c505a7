#!/usr/bin/env python3
"""Writes the sample city's glTF 2.0 models (content/samplecity/models/): small buildings made of
boxes and roofs, one primitive per part with a base colour, one part textured. Four are .gltf
files with their buffers inside (data URIs), one a .glb, so the city builder reads both forms.

    tools/authoring/make_sample_models.py
"""
import base64
import json
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "content", "samplecity", "models")


def box(x0, y0, z0, x1, y1, z1):
    """A box as 24 vertices (4 a face, so normals are flat) and 12 triangles, counter-clockwise outside."""
    faces = [
        ((1, 0, 0), [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)]),
        ((-1, 0, 0), [(x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (x0, y0, z0)]),
        ((0, 1, 0), [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)]),
        ((0, -1, 0), [(x0, y0, z1), (x0, y0, z0), (x1, y0, z0), (x1, y0, z1)]),
        ((0, 0, 1), [(x1, y0, z1), (x1, y1, z1), (x0, y1, z1), (x0, y0, z1)]),
        ((0, 0, -1), [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)]),
    ]
    return faces_to_mesh(faces)


def roof(x0, y0, z0, x1, y1, z1):
    """A pyramid roof over the rectangle, its top at y1."""
    cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
    top = (cx, y1, cz)
    corners = [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)]
    faces = []
    for i in range(4):
        a, b = corners[i], corners[(i + 1) % 4]
        # the outward normal of the triangle (b, a, top)
        u = [b[k] - top[k] for k in range(3)]
        v = [a[k] - top[k] for k in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        length = sum(c * c for c in n) ** 0.5
        faces.append((tuple(c / length for c in n), [top, b, a]))
    return faces_to_mesh(faces)


def faces_to_mesh(faces):
    pos, nor, uv, idx = [], [], [], []
    for normal, corners in faces:
        base = len(pos)
        for i, p in enumerate(corners):
            pos.append(p)
            nor.append(normal)
            uv.append(((i in (2, 3)) * 1.0, (i in (1, 2)) * 1.0))
        idx += [base, base + 1, base + 2] if len(corners) == 3 else [base, base + 1, base + 2, base, base + 2, base + 3]
    return pos, nor, uv, idx


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def model(parts, texture=None):
    """parts: [(name, mesh, colour, textured)] -> (glTF dict, binary buffer)."""
    blob = bytearray()
    views, accessors, meshes, nodes, materials = [], [], [], [], []

    def add(data, target=None):
        while len(blob) % 4:
            blob.append(0)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
        if target:
            views[-1]["target"] = target
        blob.extend(data)
        return len(views) - 1

    for name, (pos, nor, uv, idx), colour, textured in parts:
        p = add(b"".join(struct.pack("<3f", *v) for v in pos), 34962)
        n = add(b"".join(struct.pack("<3f", *v) for v in nor), 34962)
        t = add(b"".join(struct.pack("<2f", *v) for v in uv), 34962)
        i = add(b"".join(struct.pack("<H", v) for v in idx), 34963)
        lo = [min(v[k] for v in pos) for k in range(3)]
        hi = [max(v[k] for v in pos) for k in range(3)]
        first = len(accessors)
        accessors += [
            {"bufferView": p, "componentType": 5126, "count": len(pos), "type": "VEC3", "min": lo, "max": hi},
            {"bufferView": n, "componentType": 5126, "count": len(nor), "type": "VEC3"},
            {"bufferView": t, "componentType": 5126, "count": len(uv), "type": "VEC2"},
            {"bufferView": i, "componentType": 5123, "count": len(idx), "type": "SCALAR"},
        ]
        material = {"name": name, "pbrMetallicRoughness": {"baseColorFactor": colour, "metallicFactor": 0.0,
                                                           "roughnessFactor": 0.8}}
        if textured and texture:
            material["pbrMetallicRoughness"]["baseColorTexture"] = {"index": 0}
        materials.append(material)
        meshes.append({"name": name, "primitives": [{"attributes": {"POSITION": first, "NORMAL": first + 1,
                                                                     "TEXCOORD_0": first + 2},
                                                      "indices": first + 3, "material": len(materials) - 1}]})
        nodes.append({"name": name, "mesh": len(meshes) - 1})
    gltf = {"asset": {"version": "2.0", "generator": "make_sample_models.py"},
            "scene": 0, "scenes": [{"nodes": [len(nodes)]}],
            "nodes": nodes + [{"name": "Building", "children": list(range(len(nodes)))}],
            "meshes": meshes, "materials": materials, "accessors": accessors, "bufferViews": views}
    if texture:
        view = add(texture)
        gltf["images"] = [{"bufferView": view, "mimeType": "image/png"}]
        gltf["textures"] = [{"source": 0, "sampler": 0}]
        gltf["samplers"] = [{"magFilter": 9729, "minFilter": 9729}]
    gltf["buffers"] = [{"byteLength": len(blob)}]
    return gltf, bytes(blob)


def write_gltf(path, gltf, blob):
    gltf = dict(gltf)
    gltf["buffers"] = [{"byteLength": len(blob),
                        "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode()}]
    with open(path, "w") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")


def write_glb(path, gltf, blob):
    js = json.dumps(gltf).encode()
    js += b" " * ((4 - len(js) % 4) % 4)
    bl = blob + b"\0" * ((4 - len(blob) % 4) % 4)
    with open(path, "wb") as f:
        f.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(js) + 8 + len(bl)))
        f.write(struct.pack("<II", len(js), 0x4E4F534A) + js)
        f.write(struct.pack("<II", len(bl), 0x004E4942) + bl)


def main():
    os.makedirs(OUT, exist_ok=True)
    red, white, grey, green, gold, blue = ([0.75, 0.2, 0.15, 1], [0.92, 0.9, 0.85, 1], [0.45, 0.45, 0.5, 1],
                                           [0.25, 0.55, 0.3, 1], [0.85, 0.65, 0.2, 1], [0.25, 0.4, 0.75, 1])
    bricks = png(16, 16, lambda x, y: (200, 90, 60) if (y % 4 and (x + (y // 4) * 4) % 8) else (230, 220, 200))
    write_gltf(os.path.join(OUT, "wall.gltf"), *model([
        ("Wall", box(-1.5, 0, -0.2, 1.5, 1.2, 0.2), [1, 1, 1, 1], True),
        ("Coping", box(-1.6, 1.2, -0.3, 1.6, 1.35, 0.3), grey, False)], texture=bricks))
    write_gltf(os.path.join(OUT, "gallery.gltf"), *model([
        ("Hall", box(-1, 0, -0.7, 1, 0.8, 0.7), white, False),
        ("Roof", roof(-1.1, 0.8, -0.8, 1.1, 1.4, 0.8), blue, False)]))
    write_gltf(os.path.join(OUT, "tower.gltf"), *model([
        ("Base", box(-0.6, 0, -0.6, 0.6, 0.9, 0.6), grey, False),
        ("Middle", box(-0.45, 0.9, -0.45, 0.45, 1.9, 0.45), white, False),
        ("Top", roof(-0.55, 1.9, -0.55, 0.55, 2.6, 0.55), red, False)]))
    write_gltf(os.path.join(OUT, "square.gltf"), *model([
        ("Plaza", box(-1.2, 0, -1.2, 1.2, 0.1, 1.2), white, False),
        ("Column", box(-0.15, 0.1, -0.15, 0.15, 1.6, 0.15), gold, False)]))
    write_glb(os.path.join(OUT, "market.glb"), *model([
        ("Stall", box(-1, 0, -0.5, 1, 0.6, 0.5), green, False),
        ("Awning", roof(-1.1, 0.6, -0.6, 1.1, 0.9, 0.6), red, False)]))
    print("wrote the sample city's models in", os.path.relpath(OUT, ROOT))


if __name__ == "__main__":
    main()
