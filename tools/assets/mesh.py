"""Triangle meshes for the model generators: bevelled primitives, lathed
and extruded shapes, a COLLADA 1.4.1 writer and a small software
rasteriser for thumbnails.

Conventions: y is up; triangles wind counter-clockwise seen from outside;
texture coordinates follow COLLADA (v = 0 at the bottom of the image)."""

import math
import os

import numpy as np
from PIL import Image


# ---------------------------------------------------------------- transforms


def translate(x, y, z):
    m = np.eye(4)
    m[:3, 3] = (x, y, z)
    return m


def scale(x, y=None, z=None):
    y = x if y is None else y
    z = x if z is None else z
    return np.diag([x, y, z, 1.0])


def rotate(axis, degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    m = np.eye(4)
    i, j = {"x": (1, 2), "y": (2, 0), "z": (0, 1)}[axis]
    m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
    return m


def chain(*ms):
    out = np.eye(4)
    for m in ms:
        out = out @ m
    return out


# ---------------------------------------------------------------- materials


class Material:
    def __init__(self, name, colour=(1, 1, 1), texture=None, emission=None, shininess=20.0, specular=0.35):
        self.name = name
        self.colour = tuple(colour) + ((1.0,) if len(colour) == 3 else ())
        self.texture = texture
        self.emission = emission
        self.shininess = shininess
        self.specular = specular


def paint(name, hexcolour, **kw):
    hexcolour = hexcolour.lstrip("#")
    rgb = tuple(int(hexcolour[i : i + 2], 16) / 255.0 for i in (0, 2, 4))
    return Material(name, rgb, **kw)


# ---------------------------------------------------------------- mesh


class Mesh:
    """Triangles grouped by material; every corner carries its own position,
    normal and texture coordinate."""

    def __init__(self):
        self.groups = {}  # material name -> [positions, normals, uvs] lists of arrays
        self.materials = {}

    def add(self, material, pos, nrm, uv):
        self.materials[material.name] = material
        g = self.groups.setdefault(material.name, [[], [], []])
        g[0].append(np.asarray(pos, float).reshape(-1, 3))
        g[1].append(np.asarray(nrm, float).reshape(-1, 3))
        g[2].append(np.asarray(uv, float).reshape(-1, 2))

    def merge(self, other, matrix=None, material=None):
        for name, (p, n, t) in other.groups.items():
            mat = material or other.materials[name]
            pp, nn = np.concatenate(p), np.concatenate(n)
            if matrix is not None:
                pp, nn = apply(matrix, pp, nn)
            self.add(mat, pp, nn, np.concatenate(t))
        return self

    def arrays(self):
        return {k: tuple(np.concatenate(x) for x in v) for k, v in self.groups.items()}

    def bounds(self):
        allp = np.concatenate([np.concatenate(v[0]) for v in self.groups.values()])
        return allp.min(axis=0), allp.max(axis=0)

    def triangle_count(self):
        return sum(sum(len(p) for p in v[0]) for v in self.groups.values()) // 3


def apply(m, pos, nrm):
    pos = pos @ m[:3, :3].T + m[:3, 3]
    nm = np.linalg.inv(m[:3, :3]).T
    nrm = nrm @ nm.T
    nrm /= np.maximum(np.linalg.norm(nrm, axis=1, keepdims=True), 1e-12)
    if np.linalg.det(m[:3, :3]) < 0:
        pos = pos.reshape(-1, 3, 3)[:, ::-1].reshape(-1, 3)
        nrm = nrm.reshape(-1, 3, 3)[:, ::-1].reshape(-1, 3)
    return pos, nrm


def part(mesh_fn, material, matrix=None, **kw):
    """Builds one primitive with a material, placed by a matrix."""
    pos, nrm, uv = mesh_fn(**kw)
    m = Mesh()
    if matrix is not None:
        pos, nrm = apply(matrix, pos, nrm)
    if matrix is not None and np.linalg.det(matrix[:3, :3]) < 0:
        uv = uv.reshape(-1, 3, 2)[:, ::-1].reshape(-1, 2)
    m.add(material, pos, nrm, uv)
    return m


def grid_tris(P, N, T):
    """Quads of a (rows, cols) grid of corners into triangle corners."""
    a, b = P[:-1, :-1], P[1:, :-1]
    c, d = P[1:, 1:], P[:-1, 1:]
    pos = np.stack([a, b, c, a, c, d], axis=2).reshape(-1, 3)
    na, nb, nc, nd = N[:-1, :-1], N[1:, :-1], N[1:, 1:], N[:-1, 1:]
    nrm = np.stack([na, nb, nc, na, nc, nd], axis=2).reshape(-1, 3)
    ta, tb, tc, td = T[:-1, :-1], T[1:, :-1], T[1:, 1:], T[:-1, 1:]
    uv = np.stack([ta, tb, tc, ta, tc, td], axis=2).reshape(-1, 2)
    return pos, nrm, uv


def _face_outward(pos, nrm, uv):
    """Turns every triangle to wind counter-clockwise seen along its normals."""
    tri = pos.reshape(-1, 3, 3)
    cross = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    flip = (cross * nrm.reshape(-1, 3, 3).mean(axis=1)).sum(axis=1) < 0
    for arr in (pos, nrm, uv):
        a = arr.reshape(len(tri), 3, -1)
        a[flip] = a[flip][:, ::-1]
    return pos, nrm, uv


def _bevel_coords(h, r, seg):
    """Corner coordinates along one axis of a rounded box (seg 0: a plain box)."""
    if seg == 0:
        return np.array([-h, h])
    r = min(r, h)
    ang = np.linspace(0, math.pi / 2, seg + 1)
    left = -(h - r) - r * np.cos(ang)
    coords = np.concatenate([left, -left[::-1]])
    return np.unique(np.round(coords, 9))


def rounded_box(size=(1, 1, 1), radius=0.1, seg=3, uv_scale=1.0):
    """A box centred on the origin whose edges and corners are rounded."""
    hx, hy, hz = (s / 2 for s in size)
    r = min(radius, hx, hy, hz) * 0.999 if seg > 0 else 0.0
    cx, cy, cz = _bevel_coords(hx, r, seg), _bevel_coords(hy, r, seg), _bevel_coords(hz, r, seg)
    inner = np.array([hx - r, hy - r, hz - r])
    out = ([], [], [])
    coords = (cx, cy, cz)
    half = np.array([hx, hy, hz])
    for axis in range(3):
        for sign in (1, -1):
            a1, a2 = [i for i in range(3) if i != axis]
            ua, va = coords[a1], coords[a2]
            U, V = np.meshgrid(ua, va)
            G = np.zeros(U.shape + (3,))
            G[..., axis] = sign * half[axis]
            G[..., a1], G[..., a2] = U, V
            Q = np.clip(G, -inner, inner)
            D = G - Q
            L = np.linalg.norm(D, axis=2, keepdims=True)
            face_n = np.zeros(3)
            face_n[axis] = sign
            Nrm = np.where(L > 1e-12, D / np.maximum(L, 1e-12), face_n)
            P = Q + Nrm * r
            T = np.stack([(U - U.min()) / max(np.ptp(U), 1e-9), (V - V.min()) / max(np.ptp(V), 1e-9)], axis=2)
            extent = np.array([np.ptp(ua), np.ptp(va)])
            T = T * extent * uv_scale
            pos, nrm, uv = _face_outward(*grid_tris(P.transpose(1, 0, 2), Nrm.transpose(1, 0, 2), T.transpose(1, 0, 2)))
            out[0].append(pos)
            out[1].append(nrm)
            out[2].append(uv)
    pos, nrm, uv = (np.concatenate(x) for x in out)
    keep = ~_degenerate(pos)
    return pos[np.repeat(keep, 3)], nrm[np.repeat(keep, 3)], uv[np.repeat(keep, 3)]


def _degenerate(pos):
    tri = pos.reshape(-1, 3, 3)
    return np.linalg.norm(np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0]), axis=1) < 1e-12


def box(size=(1, 1, 1)):
    return rounded_box(size, 0.0, 0)


def lathe(profile=((0, 0), (1, 0), (1, 1), (0, 1)), seg=24, crease=40.0, sweep=360.0, uv_v=None):
    """Revolves a profile of (radius, height) points about the y axis. Corners
    sharper than the crease angle get separate normals on each side."""
    pts = np.asarray(profile, float)
    segs = np.diff(pts, axis=0)
    lengths = np.linalg.norm(segs, axis=1)
    keep = lengths > 1e-9
    # profile normals point outward: tangent (dr, dy) -> (dy, -dr)
    sn = np.stack([segs[:, 1], -segs[:, 0]], axis=1) / np.maximum(lengths, 1e-12)[:, None]
    cum = np.concatenate([[0], np.cumsum(lengths)])
    vcoord = cum / max(cum[-1], 1e-9) if uv_v is None else uv_v
    angles = np.radians(np.linspace(0, sweep, seg + 1))
    ca, sa = np.cos(angles), np.sin(angles)
    out = ([], [], [])
    cos_crease = math.cos(math.radians(crease))
    for i in np.nonzero(keep)[0]:
        ends = []
        for j, k in ((i, i - 1), (i + 1, i + 1)):
            n = sn[i]
            nb = k if j == i else i + 1
            if 0 <= nb < len(sn) and keep[nb] and np.dot(sn[nb], sn[i]) > cos_crease:
                n = sn[i] + sn[nb]
                n /= np.linalg.norm(n)
            ends.append((pts[j], n, vcoord[j]))
        P = np.zeros((2, seg + 1, 3))
        N = np.zeros((2, seg + 1, 3))
        T = np.zeros((2, seg + 1, 2))
        for row, (p, n, v) in enumerate(ends):
            P[row, :, 0], P[row, :, 1], P[row, :, 2] = p[0] * ca, p[1], -p[0] * sa
            N[row, :, 0], N[row, :, 1], N[row, :, 2] = n[0] * ca, n[1], -n[0] * sa
            T[row, :, 0], T[row, :, 1] = np.linspace(0, 1, seg + 1), 1 - v
        pos, nrm, uv = grid_tris(P, N, T)
        out[0].append(pos)
        out[1].append(nrm)
        out[2].append(uv)
    pos, nrm, uv = _face_outward(*(np.concatenate(x) for x in out))
    keep = ~_degenerate(pos)
    nrm = nrm / np.maximum(np.linalg.norm(nrm, axis=1, keepdims=True), 1e-12)
    return pos[np.repeat(keep, 3)], nrm[np.repeat(keep, 3)], uv[np.repeat(keep, 3)]


def rounded_profile(radius, height, bevel, steps=2):
    """Profile of a cylinder from y=0 to y=height with rounded rims."""
    b = min(bevel, radius, height / 2)
    if b < 0.03:
        return [(0, 0), (radius, 0), (radius, height), (0, height)]
    pts = [(0, 0)]
    for a in np.linspace(-math.pi / 2, 0, steps + 1):
        pts.append((radius - b + b * math.cos(a), b + b * math.sin(a)))
    for a in np.linspace(0, math.pi / 2, steps + 1):
        pts.append((radius - b + b * math.cos(a), height - b + b * math.sin(a)))
    pts.append((0, height))
    return pts


def cylinder(radius=1.0, height=1.0, bevel=0.05, seg=24):
    return lathe(rounded_profile(radius, height, bevel), seg)


def sphere(radius=1.0, seg=24, rings=12):
    pts = [(radius * math.sin(a), -radius * math.cos(a)) for a in np.linspace(0, math.pi, rings + 1)]
    return lathe(pts, seg, crease=89)


def cone(radius=1.0, height=1.0, seg=24):
    return lathe([(0, 0), (radius, 0), (0, height)], seg)


def torus(major=1.0, minor=0.2, seg=32, ring=12, sweep=360.0):
    pts = [(major + minor * math.cos(a), minor * math.sin(a)) for a in np.linspace(-math.pi, math.pi, ring + 1)]
    return lathe(pts, seg, crease=89, sweep=sweep)


def icosphere(radius=1.0, subdivisions=1):
    t = (1 + 5**0.5) / 2
    v = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
         (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6),
         (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10),
         (8, 6, 7), (9, 8, 1)]
    tris = np.array([[v[i] for i in face] for face in f], float)
    tris /= np.linalg.norm(tris, axis=2, keepdims=True)
    for _ in range(subdivisions):
        a, b, c = tris[:, 0], tris[:, 1], tris[:, 2]
        ab, bc, ca = (a + b), (b + c), (c + a)
        ab, bc, ca = (x / np.linalg.norm(x, axis=1, keepdims=True) for x in (ab, bc, ca))
        tris = np.concatenate([np.stack(x, axis=1) for x in ((a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca))])
    pos = tris.reshape(-1, 3) * radius
    fn = np.cross(tris[:, 1] - tris[:, 0], tris[:, 2] - tris[:, 0])
    fn /= np.linalg.norm(fn, axis=1, keepdims=True)
    nrm = np.repeat(fn, 3, axis=0)
    d = pos / radius
    uv = np.stack([0.5 + np.arctan2(d[:, 2], d[:, 0]) / (2 * math.pi), 0.5 + np.arcsin(np.clip(d[:, 1], -1, 1)) / math.pi], axis=1)
    return pos, nrm, uv


def _triangulate(poly):
    """Ear clipping of a simple counter-clockwise polygon; returns index triples."""
    idx = list(range(len(poly)))
    out = []

    def area2(a, b, c):
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])

    guard = 0
    while len(idx) > 3 and guard < 10000:
        guard += 1
        for k in range(len(idx)):
            i0, i1, i2 = idx[k - 1], idx[k], idx[(k + 1) % len(idx)]
            a, b, c = poly[i0], poly[i1], poly[i2]
            if area2(a, b, c) <= 1e-12:
                continue
            inside = False
            for j in idx:
                if j in (i0, i1, i2):
                    continue
                p = poly[j]
                if area2(a, b, p) >= 0 and area2(b, c, p) >= 0 and area2(c, a, p) >= 0:
                    inside = True
                    break
            if not inside:
                out.append((i0, i1, i2))
                idx.pop(k)
                break
    out.append(tuple(idx))
    return out


def extrude(outline=((0, 0), (1, 0), (0, 1)), depth=0.2):
    """A flat shape in the x-z plane (outline as (x, z) counter-clockwise seen
    from above), extruded upward from y = 0 to y = depth."""
    poly = [tuple(p) for p in outline]
    # counter-clockwise in (x, -z) so that the top faces +y
    signed = sum((poly[i][0] * -poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * -poly[i][1]) for i in range(len(poly)))
    if signed < 0:
        poly = poly[::-1]
    flat = [(x, -z) for x, z in poly]
    tris = _triangulate(flat)
    xs = np.array([p[0] for p in poly])
    zs = np.array([p[1] for p in poly])
    span = max(np.ptp(xs), np.ptp(zs), 1e-9)
    pos, nrm, uv = [], [], []
    for a, b, c in tris:
        for y, order, ny in ((depth, (a, b, c), 1.0), (0.0, (a, c, b), -1.0)):
            for i in order:
                pos.append((poly[i][0], y, poly[i][1]))
                nrm.append((0, ny, 0))
                uv.append(((poly[i][0] - xs.min()) / span, (poly[i][1] - zs.min()) / span))
    n = len(poly)
    along = 0.0
    for i in range(n):
        p0, p1 = np.array(poly[i]), np.array(poly[(i + 1) % n])
        e = p1 - p0
        length = np.linalg.norm(e)
        if length < 1e-12:
            continue
        nx, nz = -e[1] / length, e[0] / length
        corners = [(p0, 0), (p0, depth), (p1, depth), (p0, 0), (p1, depth), (p1, 0)]
        for p, y in corners:
            pos.append((p[0], y, p[1]))
            nrm.append((nx, 0, nz))
            uv.append(((along + (0 if p is p0 else length)) / span, y / span))
        along += length
    return _face_outward(np.array(pos, float), np.array(nrm, float), np.array(uv, float))


# ---------------------------------------------------------------- COLLADA


def _fmt(a, digits=5):
    out = []
    for v in np.ravel(a):
        s = "%.*f" % (digits, v)
        s = s.rstrip("0").rstrip(".")
        if s in ("-0", ""):
            s = "0"
        out.append(s)
    return " ".join(out)


def _index(values, digits):
    keys = np.round(values, digits)
    uniq, inverse = np.unique(keys, axis=0, return_inverse=True)
    return uniq, inverse.ravel()


def write_dae(path, mesh, name, lights=()):
    """Writes the mesh as one geometry with one triangle list per material.
    lights: (id, colour, position, (constant, linear, quadratic)) point lights."""
    groups = mesh.arrays()
    names = sorted(groups)
    allp = np.concatenate([groups[k][0] for k in names])
    alln = np.concatenate([groups[k][1] for k in names])
    allt = np.concatenate([groups[k][2] for k in names])
    up, ip = _index(allp, 4)
    un, inn = _index(alln, 3)
    ut, it = _index(allt, 4)
    for label, u in (("positions", up), ("normals", un), ("texture coordinates", ut)):
        if len(u) > 32767:
            raise SystemExit("%s: too many %s (%d) for 16-bit indices" % (path, label, len(u)))
    gid = name + "-mesh"
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">',
        "  <asset>",
        "    <contributor><author>Tinplate</author><authoring_tool>tools/assets/models.py</authoring_tool></contributor>",
        "    <created>2026-01-01T00:00:00</created>",
        "    <modified>2026-01-01T00:00:00</modified>",
        '    <unit name="meter" meter="1"/>',
        "    <up_axis>Y_UP</up_axis>",
        "  </asset>",
    ]
    textured = sorted({m.texture for m in mesh.materials.values() if m.texture})
    image_ids = {tex: "img-" + os.path.splitext(tex)[0].replace("/", "_") for tex in textured}
    if textured:
        lines.append("  <library_images>")
        for tex in textured:
            lines.append('    <image id="%s" name="%s"><init_from>%s</init_from></image>' % (image_ids[tex], image_ids[tex], tex))
        lines.append("  </library_images>")
    lines.append("  <library_effects>")
    for k in names:
        m = mesh.materials[k]
        lines.append('    <effect id="%s-effect">' % k)
        lines.append("      <profile_COMMON>")
        if m.texture:
            img = image_ids[m.texture]
            lines.append('        <newparam sid="%s-surface"><surface type="2D"><init_from>%s</init_from></surface></newparam>' % (img, img))
            lines.append('        <newparam sid="%s-sampler"><sampler2D><source>%s-surface</source></sampler2D></newparam>' % (img, img))
        lines.append('        <technique sid="common">')
        shading = "phong" if m.specular > 0 else "lambert"
        lines.append("          <%s>" % shading)
        em = m.emission if m.emission is not None else (0, 0, 0)
        lines.append("            <emission><color>%s 1</color></emission>" % _fmt(em[:3], 4))
        lines.append("            <ambient><color>0 0 0 1</color></ambient>")
        if m.texture:
            lines.append('            <diffuse><texture texture="%s-sampler" texcoord="UVMap"/></diffuse>' % image_ids[m.texture])
        else:
            lines.append("            <diffuse><color>%s</color></diffuse>" % _fmt(m.colour, 4))
        if shading == "phong":
            lines.append("            <specular><color>%s 1</color></specular>" % _fmt([m.specular] * 3, 4))
            lines.append("            <shininess><float>%s</float></shininess>" % _fmt([m.shininess], 2))
        lines.append("          </%s>" % shading)
        lines.append("        </technique>")
        lines.append("      </profile_COMMON>")
        lines.append("    </effect>")
    lines.append("  </library_effects>")
    lines.append("  <library_materials>")
    for k in names:
        lines.append('    <material id="%s-material" name="%s"><instance_effect url="#%s-effect"/></material>' % (k, k, k))
    lines.append("  </library_materials>")
    if lights:
        lines.append("  <library_lights>")
        for lid, colour, _, att in lights:
            lines.append('    <light id="%s" name="%s"><technique_common><point>' % (lid, lid))
            lines.append("      <color>%s</color>" % _fmt(colour, 4))
            lines.append("      <constant_attenuation>%s</constant_attenuation>" % _fmt([att[0]], 4))
            lines.append("      <linear_attenuation>%s</linear_attenuation>" % _fmt([att[1]], 4))
            lines.append("      <quadratic_attenuation>%s</quadratic_attenuation>" % _fmt([att[2]], 4))
            lines.append("    </point></technique_common></light>")
        lines.append("  </library_lights>")
    lines.append("  <library_geometries>")
    lines.append('    <geometry id="%s" name="%s">' % (gid, name))
    lines.append("      <mesh>")
    for sid, data, stride, params in (
        ("positions", up, 3, "XYZ"),
        ("normals", un, 3, "XYZ"),
        ("map-0", ut, 2, "ST"),
    ):
        lines.append('        <source id="%s-%s">' % (gid, sid))
        lines.append('          <float_array id="%s-%s-array" count="%d">%s</float_array>' % (gid, sid, data.size, _fmt(data, 4)))
        lines.append("          <technique_common>")
        lines.append('            <accessor source="#%s-%s-array" count="%d" stride="%d">' % (gid, sid, len(data), stride))
        for p in params:
            lines.append('              <param name="%s" type="float"/>' % p)
        lines.append("            </accessor>")
        lines.append("          </technique_common>")
        lines.append("        </source>")
    lines.append('        <vertices id="%s-vertices"><input semantic="POSITION" source="#%s-positions"/></vertices>' % (gid, gid))
    start = 0
    for k in names:
        count = len(groups[k][0])
        idx = np.stack([ip[start : start + count], inn[start : start + count], it[start : start + count]], axis=1)
        start += count
        lines.append('        <triangles material="%s-material" count="%d">' % (k, count // 3))
        lines.append('          <input semantic="VERTEX" source="#%s-vertices" offset="0"/>' % gid)
        lines.append('          <input semantic="NORMAL" source="#%s-normals" offset="1"/>' % gid)
        lines.append('          <input semantic="TEXCOORD" source="#%s-map-0" offset="2" set="0"/>' % gid)
        lines.append("          <p>%s</p>" % " ".join(str(int(v)) for v in idx.ravel()))
        lines.append("        </triangles>")
    lines.append("      </mesh>")
    lines.append("    </geometry>")
    lines.append("  </library_geometries>")
    lines.append("  <library_visual_scenes>")
    lines.append('    <visual_scene id="Scene" name="Scene">')
    lines.append('      <node id="%s" name="%s" type="NODE">' % (name, name))
    lines.append('        <matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>')
    lines.append('        <instance_geometry url="#%s" name="%s">' % (gid, name))
    lines.append("          <bind_material><technique_common>")
    for k in names:
        lines.append('            <instance_material symbol="%s-material" target="#%s-material">' % (k, k))
        lines.append('              <bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/>')
        lines.append("            </instance_material>")
    lines.append("          </technique_common></bind_material>")
    lines.append("        </instance_geometry>")
    lines.append("      </node>")
    for lid, _, position, _ in lights:
        m = translate(*position)
        lines.append('      <node id="%s-node" name="%s" type="NODE">' % (lid, lid))
        lines.append('        <matrix sid="transform">%s</matrix>' % _fmt(m, 4))
        lines.append('        <instance_light url="#%s"/>' % lid)
        lines.append("      </node>")
    lines.append("    </visual_scene>")
    lines.append("  </library_visual_scenes>")
    lines.append('  <scene><instance_visual_scene url="#Scene"/></scene>')
    lines.append("</COLLADA>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------- thumbnails


def render_thumbnail(path, mesh, texture_dir, size=256, yaw=35.0, pitch=25.0, background=((0.93, 0.95, 0.98), (0.75, 0.82, 0.9))):
    """Renders the mesh from the front right and above, with a key light, a
    soft fill and a ground shadow, into a size x size PNG."""
    ss = 2
    W = size * ss
    groups = mesh.arrays()
    lo, hi = mesh.bounds()
    centre = (lo + hi) / 2
    radius = np.linalg.norm(hi - lo) / 2
    view = chain(rotate("x", pitch), rotate("y", -yaw))[:3, :3]
    images = {}

    def tex(name):
        if name not in images:
            img = Image.open(os.path.join(texture_dir, name)).convert("RGBA")
            images[name] = np.asarray(img, dtype=float) / 255.0
        return images[name]

    yy = np.linspace(0, 1, W)[:, None, None]
    colour = np.asarray(background[0]) * (1 - yy) + np.asarray(background[1]) * yy
    colour = np.repeat(colour, W, axis=1)
    depth = np.full((W, W), np.inf)
    light = np.array([0.45, 0.8, 0.4])
    light /= np.linalg.norm(light)

    def project(p):
        q = (p - centre) @ view.T
        s = W * 0.42 / radius
        return np.stack([W / 2 + q[:, 0] * s, W / 2 - q[:, 1] * s, -q[:, 2]], axis=1)

    # soft ground shadow under the model
    floor = lo[1]
    gx, gz = np.meshgrid(np.linspace(lo[0] - radius * 0.2, hi[0] + radius * 0.2, 40), np.linspace(lo[2] - radius * 0.2, hi[2] + radius * 0.2, 40))
    gp = project(np.stack([gx.ravel(), np.full(gx.size, floor), gz.ravel()], axis=1))
    sx, sy = gp[:, 0].mean(), gp[:, 1].mean()
    ys, xs = np.mgrid[0:W, 0:W]
    ex = (xs - sx) / max(np.ptp(gp[:, 0]) * 0.45, 1)
    ey = (ys - sy) / max(np.ptp(gp[:, 1]) * 0.45, 1)
    shadow = np.exp(-(ex * ex + ey * ey) * 2.0) * 0.35
    colour *= (1 - shadow)[..., None]

    for name in sorted(groups):
        pos, nrm, uv = groups[name]
        mat = mesh.materials[name]
        scr = project(pos).reshape(-1, 3, 3)
        nv = (nrm @ view.T).reshape(-1, 3, 3)
        nw = nrm.reshape(-1, 3, 3)
        tv = uv.reshape(-1, 3, 2)
        img = tex(mat.texture) if mat.texture else None
        base = np.asarray(mat.colour[:3])
        emis = np.asarray(mat.emission[:3]) if mat.emission is not None else np.zeros(3)
        for k in range(len(scr)):
            a, b, c = scr[k]
            area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
            if abs(area) < 1e-9:
                continue
            x0, x1 = int(max(min(a[0], b[0], c[0]), 0)), int(min(max(a[0], b[0], c[0]) + 1, W))
            y0, y1 = int(max(min(a[1], b[1], c[1]), 0)), int(min(max(a[1], b[1], c[1]) + 1, W))
            if x0 >= x1 or y0 >= y1:
                continue
            py, px = np.mgrid[y0:y1, x0:x1] + 0.5
            w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area
            w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area
            w2 = 1 - w0 - w1
            inside = (w0 >= -1e-6) & (w1 >= -1e-6) & (w2 >= -1e-6)
            if not inside.any():
                continue
            z = w0 * a[2] + w1 * b[2] + w2 * c[2]
            region = depth[y0:y1, x0:x1]
            win = inside & (z < region)
            if not win.any():
                continue
            n = w0[..., None] * nw[k, 0] + w1[..., None] * nw[k, 1] + w2[..., None] * nw[k, 2]
            n /= np.maximum(np.linalg.norm(n, axis=2, keepdims=True), 1e-9)
            if img is not None:
                t = w0[..., None] * tv[k, 0] + w1[..., None] * tv[k, 1] + w2[..., None] * tv[k, 2]
                h, w = img.shape[:2]
                u = (np.floor((t[..., 0] % 1.0) * w)).astype(int).clip(0, w - 1)
                v = (np.floor(((1 - t[..., 1]) % 1.0) * h)).astype(int).clip(0, h - 1)
                texel = img[v, u]
                albedo = texel[..., :3] * base
            else:
                albedo = np.broadcast_to(base, n.shape)
            vn = w0[..., None] * nv[k, 0] + w1[..., None] * nv[k, 1] + w2[..., None] * nv[k, 2]
            diffuse = np.clip((n @ light), 0, 1)
            rim = np.clip(1 - np.abs(vn[..., 2]) / np.maximum(np.linalg.norm(vn, axis=2), 1e-9), 0, 1) ** 3 * 0.15
            highlight = np.clip(n @ ((light + np.array([0, 0, 1])) / np.linalg.norm(light + np.array([0, 0, 1]))), 0, 1) ** max(mat.shininess, 1) * mat.specular
            shaded = albedo * (0.38 + 0.72 * diffuse[..., None]) + highlight[..., None] + rim[..., None] + emis
            region[win] = z[win]
            colour[y0:y1, x0:x1][win] = np.clip(shaded[win], 0, 1)
    out = Image.fromarray(np.clip(np.rint(colour * 255), 0, 255).astype(np.uint8), "RGB")
    out = out.resize((size, size), Image.LANCZOS)
    out.save(path, format="PNG", optimize=True)
