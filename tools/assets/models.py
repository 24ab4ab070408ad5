"""Writes the game's models (COLLADA 1.4.1, y up), the textures they use and
a 256 x 256 thumbnail of every model the thumbnail browser offers.

Roles fixed by the game: cars run along +x with their width along z and
their axles at x = +-2.1 (wheels are separate models: discs in the x-y
plane, width along z, centred on the origin); football players face +x;
the track-extender arrow lies flat pointing along +x; the crossing's gate
pole stands upright on its base at the origin and is turned about z.

usage: models.py <resource folder>
"""

import math
import os

import numpy as np

import mesh as M
import surfaces as s
from common import KIND_FOLDERS, KIND_SUBFOLDERS, MODELS, out_path, resource_root, save_png
from mesh import Mesh, chain, paint, part, rotate, scale, translate

# ---------------------------------------------------------------- palette

RED = paint("red", "#e0322b")
DARK_RED = paint("dark_red", "#9c1c1c")
GREEN = paint("green", "#1f8a4c")
DARK_GREEN = paint("dark_green", "#1b5e3a")
MAROON = paint("maroon", "#7a1f2b")
BLUE = paint("blue", "#2a62c9")
NAVY = paint("navy", "#1c2f6b")
YELLOW = paint("yellow", "#ffcc1a")
ORANGE = paint("orange", "#ff8a1f")
CREAM = paint("cream", "#f4ead2")
WHITE = paint("white", "#f7f7f2")
BLACK = paint("black", "#262628", shininess=40, specular=0.5)
GREY = paint("grey", "#8d9196")
LIGHT_GREY = paint("light_grey", "#c9cdd2")
BRASS = paint("brass", "#e0b53c", shininess=60, specular=0.8)
STEEL = paint("steel", "#aab2ba", shininess=50, specular=0.7)
GLASS = paint("glass", "#7fc4ff", shininess=80, specular=0.9)
WOOD = paint("wood", "#b9783e", specular=0.1)
LEAF = paint("leaf", "#3fae3a", specular=0.1)
LEAF_LIGHT = paint("leaf_light", "#7bcf3a", specular=0.1)
LEAF_DARK = paint("leaf_dark", "#2a7a3b", specular=0.1)
TRUNK = paint("trunk", "#7a4b26", specular=0.05)
SKIN = paint("skin", "#f2c29b", specular=0.1)
LAMP_OFF = paint("lamp_off", "#3a3a3a", shininess=80, specular=0.8)
LAMP_RED = paint("lamp_red", "#ff2a1a", emission=(1.0, 0.15, 0.1))
LAMP_YELLOW = paint("lamp_yellow", "#ffd21a", emission=(1.0, 0.8, 0.1))
LAMP_GREEN = paint("lamp_green", "#2aff5a", emission=(0.15, 1.0, 0.3))


def bbox(size, at=(0, 0, 0), mat=WHITE, r=0.08, seg=1, turn=None):
    m = translate(*at)
    if turn:
        m = chain(m, rotate(*turn))
    return part(M.rounded_box, mat, m, size=size, radius=r, seg=seg)


def cyl(radius, height, at=(0, 0, 0), mat=WHITE, axis="y", bevel=0.05, seg=18):
    """Cylinder standing on 'at' along +y, or centred on 'at' along x or z."""
    if axis == "y":
        m = translate(*at)
    elif axis == "x":
        m = chain(translate(*at), rotate("z", -90), translate(0, -height / 2, 0))
    else:
        m = chain(translate(*at), rotate("x", 90), translate(0, -height / 2, 0))
    return part(M.cylinder, mat, m, radius=radius, height=height, bevel=bevel, seg=seg)


def ball(radius, at=(0, 0, 0), mat=WHITE, seg=20, rings=10, squash=(1, 1, 1)):
    return part(M.sphere, mat, chain(translate(*at), scale(*squash)), radius=radius, seg=seg, rings=rings)


def coneshape(radius, height, at=(0, 0, 0), mat=WHITE, seg=20):
    return part(M.cone, mat, translate(*at), radius=radius, height=height, seg=seg)


def lathed(profile, at=(0, 0, 0), mat=WHITE, seg=24, axis="y", crease=40):
    m = translate(*at)
    if axis == "x":
        m = chain(m, rotate("z", -90))
    elif axis == "z":
        m = chain(m, rotate("x", 90))
    return part(M.lathe, mat, m, profile=profile, seg=seg, crease=crease)


def slab(outline, depth, at=(0, 0, 0), mat=WHITE, turn=None):
    m = translate(*at)
    if turn:
        m = chain(m, rotate(*turn))
    return part(M.extrude, mat, m, outline=outline, depth=depth)


def combine(*parts):
    out = Mesh()
    for p in parts:
        out.merge(p)
    return out


def fit_uv(m, rect):
    """Squeezes every group's texture coordinates into rect (u0, v0, u1, v1)."""
    for g in m.groups.values():
        for i, uv in enumerate(g[2]):
            lo, hi = uv.min(axis=0), uv.max(axis=0)
            t = (uv - lo) / np.maximum(hi - lo, 1e-9)
            g[2][i] = np.stack([rect[0] + t[:, 0] * (rect[2] - rect[0]), rect[1] + t[:, 1] * (rect[3] - rect[1])], axis=1)
    return m


# ---------------------------------------------------------------- trains

AXLE = 2.1
BODY_Y = 0.55  # underside of the car bodies, above the wheels' axle line


def buffer_beam(x, mat=RED, width=2.5):
    side = 1 if x > 0 else -1
    parts = [bbox((0.25, 0.5, width), (x, BODY_Y + 0.35, 0), mat, r=0.06)]
    for z in (-0.8, 0.8):
        parts.append(cyl(0.1, 0.35, (x + side * 0.28, BODY_Y + 0.35, z), STEEL, axis="x", seg=12))
        parts.append(cyl(0.2, 0.08, (x + side * 0.45, BODY_Y + 0.35, z), BLACK, axis="x", seg=16))
    parts.append(bbox((0.12, 0.12, 0.3), (x + side * 0.2, BODY_Y + 0.35, 0), GREY, r=0.03))
    return combine(*parts)


def chassis(length, colour=RED, width=2.4):
    """Frame with buffer beams and axle boxes at +-2.1."""
    parts = [bbox((length - 0.4, 0.35, width * 0.92), (0, BODY_Y + 0.25, 0), BLACK, r=0.08)]
    parts.append(buffer_beam(length / 2 - 0.15, colour))
    parts.append(buffer_beam(-length / 2 + 0.15, colour))
    for x in (-AXLE, AXLE):
        for z in (-1.0, 1.0):
            parts.append(bbox((0.5, 0.35, 0.18), (x, BODY_Y + 0.05, z * width * 0.47), GREY, r=0.05))
    return combine(*parts)


def steam_loco(main, trim, tank=None, saddle=False, tender=False, dome=BRASS):
    """A chunky toy steam locomotive, front at +x."""
    length = 7.0
    parts = [chassis(length, trim)]
    deck = BODY_Y + 0.42
    # boiler along x, smokebox at the front
    boiler_r = 0.85
    boiler_y = deck + boiler_r
    parts.append(cyl(boiler_r, 3.6, (0.6, boiler_y, 0), main, axis="x", bevel=0.1, seg=28))
    parts.append(cyl(boiler_r * 1.04, 1.0, (2.6, boiler_y, 0), BLACK, axis="x", bevel=0.2, seg=28))
    for x in (-0.3, 0.8, 1.9):
        parts.append(cyl(boiler_r * 1.03, 0.12, (x, boiler_y, 0), BRASS, axis="x", bevel=0.03, seg=28))
    # chimney and dome on top of the boiler
    top = boiler_y + boiler_r
    parts.append(lathed([(0, 0), (0.32, 0), (0.26, 0.2), (0.26, 0.75), (0.42, 1.0), (0.42, 1.15), (0.2, 1.15), (0.2, 0.9), (0, 0.9)], (1.75, top - 0.2, 0), BLACK, seg=20))
    parts.append(lathed([(0, 0), (0.45, 0), (0.42, 0.25), (0.3, 0.5), (0, 0.58)], (0.5, top - 0.15, 0), dome, seg=20, crease=60))
    parts.append(ball(0.14, (-0.35, top + 0.05, 0), BRASS, seg=12, rings=6))
    # headlamp on the smokebox door
    parts.append(cyl(0.22, 0.15, (3.15, boiler_y + 0.25, 0), BRASS, axis="x", seg=16))
    parts.append(cyl(0.16, 0.05, (3.24, boiler_y + 0.25, 0), LAMP_YELLOW, axis="x", seg=16))
    # cab at the back
    cab_x = -2.3
    parts.append(bbox((1.8, 2.0, 2.4), (cab_x, deck + 1.0, 0), main, r=0.12))
    parts.append(bbox((2.3, 0.2, 2.7), (cab_x, deck + 2.1, 0), BLACK, r=0.09))
    for z in (-1.21, 1.21):
        parts.append(bbox((0.8, 0.7, 0.05), (cab_x + 0.2, deck + 1.45, z), GLASS, r=0.02))
    parts.append(bbox((0.05, 0.6, 0.7), (cab_x + 0.91, deck + 1.5, -0.6), GLASS, r=0.02))
    parts.append(bbox((0.05, 0.6, 0.7), (cab_x + 0.91, deck + 1.5, 0.6), GLASS, r=0.02))
    parts.append(bbox((1.9, 0.1, 2.46), (cab_x, deck + 0.55, 0), trim, r=0.03))
    if tank:
        for z in (-1.0, 1.0):
            parts.append(bbox((2.4, 1.15, 0.55), (0.6, deck + 0.6, z), tank, r=0.14))
            parts.append(bbox((2.45, 0.08, 0.6), (0.6, deck + 0.4, z), trim, r=0.02))
    if saddle:
        parts.append(part(M.lathe, main, chain(translate(-0.6, boiler_y, 0), rotate("z", -90)), profile=[(0, 0), (boiler_r * 1.25, 0), (boiler_r * 1.25, 2.4), (0, 2.4)], seg=28, crease=40))
        parts.append(cyl(boiler_r * 1.27, 0.1, (0.6, boiler_y, 0), trim, axis="x", bevel=0.03, seg=28))
    # running boards along the sides
    for z in (-1.15, 1.15):
        parts.append(bbox((4.5, 0.1, 0.35), (0.9, deck, z), trim, r=0.03))
    # cow catcher
    parts.append(slab([(0, -1.0), (0.55, -0.25), (0.55, 0.25), (0, 1.0)], 0.45, (3.35, BODY_Y - 0.1, 0), GREY))
    if tender:
        parts.append(bbox((1.0, 0.7, 2.2), (-3.1, deck + 0.35, 0), BLACK, r=0.1))
        parts.append(bbox((0.9, 0.3, 2.0), (-3.1, deck + 0.85, 0), paint("coal", "#1a1a1a", specular=0.05), r=0.15, seg=1))
    return combine(*parts)


def toy_train_01():
    return steam_loco(GREEN, RED, dome=BRASS)


def toy_train_02():
    """Passenger coach: cream upper half, maroon lower, arched grey roof."""
    length = 7.0
    deck = BODY_Y + 0.42
    parts = [chassis(length, MAROON)]
    parts.append(bbox((6.4, 1.2, 2.4), (0, deck + 0.6, 0), MAROON, r=0.12))
    parts.append(bbox((6.4, 1.1, 2.4), (0, deck + 1.7, 0), CREAM, r=0.12))
    parts.append(bbox((6.42, 0.12, 2.44), (0, deck + 1.17, 0), BRASS, r=0.04))
    roof = part(M.lathe, LIGHT_GREY, chain(translate(-3.35, deck + 2.2, 0), rotate("z", -90), scale(1.0, 1.0, 1.0)), profile=[(0, 0), (1.35, 0), (1.35, 6.7), (0, 6.7)], seg=24)
    roof_pos_scale = chain(translate(0, deck + 2.2, 0), scale(1, 0.35, 1), translate(0, -(deck + 2.2), 0))
    parts.append(Mesh().merge(roof, roof_pos_scale))
    for i in range(5):
        x = -2.4 + i * 1.2
        for z in (-1.21, 1.21):
            parts.append(bbox((0.8, 0.65, 0.05), (x, deck + 1.75, z), GLASS, r=0.03))
    for x in (-3.21, 3.21):
        parts.append(bbox((0.05, 1.6, 0.7), (x, deck + 1.2, 0), DARK_RED, r=0.03))
    return combine(*parts)


def steam_tank_01():
    return steam_loco(DARK_GREEN, RED, tank=DARK_GREEN)


def steam_tender_01():
    return steam_loco(paint("loco_black", "#2d2f33", shininess=50, specular=0.6), RED, tender=True)


def steam_saddle_01():
    return steam_loco(MAROON, YELLOW, saddle=True)


def spoked_wheel(tyre, centre, spokes, counterweight=None, hub=BRASS):
    """Wheel of radius 1 in the x-y plane, width 0.36 along z, centred."""
    w = 0.36
    parts = []
    # tyre with a flange on the inner side (-z)
    profile = [(0.78, -w / 2), (1.0, -w / 2), (1.0, w / 2 - 0.12), (0.9, w / 2), (0.78, w / 2)]
    parts.append(part(M.lathe, tyre, rotate("x", 90), profile=[(r, z) for r, z in profile] + [(0.78, -w / 2)], seg=36, crease=30))
    parts.append(part(M.lathe, tyre, rotate("x", 90), profile=[(1.0, -w / 2), (1.12, -w / 2), (1.12, -w / 2 + 0.08), (1.0, -w / 2 + 0.1)], seg=36, crease=30))
    parts.append(part(M.lathe, centre, rotate("x", 90), profile=[(0, -0.12), (0.3, -0.12), (0.3, 0.12), (0, 0.12)], seg=20))
    parts.append(part(M.lathe, hub, rotate("x", 90), profile=[(0, 0.12), (0.14, 0.12), (0.14, 0.22), (0, 0.22)], seg=16))
    for i in range(spokes):
        a = 360.0 * i / spokes
        parts.append(part(M.rounded_box, centre, chain(rotate("z", a), translate(0.54, 0, 0)), size=(0.52, 0.13, 0.14), radius=0.04, seg=1))
    if counterweight:
        parts.append(slab([(math.cos(t) * 0.78, math.sin(t) * 0.78) for t in np.linspace(math.radians(200), math.radians(340), 9)] + [(0.35 * math.cos(math.radians(340)), 0.35 * math.sin(math.radians(340))), (0.35 * math.cos(math.radians(200)), 0.35 * math.sin(math.radians(200)))], 0.16, (0, 0, -0.08), counterweight, turn=("x", 90)))
    return combine(*parts)


def wheel_00():
    """Plain pressed-tin disc wheel."""
    w = 0.36
    prof = [(0, -0.1), (0.85, -0.1), (1.0, -w / 2), (1.12, -w / 2), (1.12, -w / 2 + 0.08), (1.0, -w / 2 + 0.1), (1.0, w / 2), (0.85, w / 2), (0.35, 0.08), (0.18, 0.2), (0, 0.2)]
    return part(M.lathe, STEEL, rotate("x", 90), profile=prof, seg=36, crease=35)


def speedometer_01():
    """Cab back plate for the three round meters, with brass bezels."""
    parts = [bbox((2.4, 1.4, 0.4), (0, 0.7, 0), BLACK, r=0.12)]
    parts.append(bbox((2.5, 0.15, 0.5), (0, 1.45, 0), BRASS, r=0.05))
    for x in (-0.8, 0, 0.8):
        parts.append(part(M.torus, BRASS, chain(translate(x, 0.75, 0.22), rotate("x", 90)), major=0.32, minor=0.05, seg=28, ring=8))
        parts.append(cyl(0.3, 0.04, (x, 0.75, 0.2), WHITE, axis="z", seg=24))
    return combine(*parts)


# ---------------------------------------------------------------- track items


def lever(position):
    angle = 25 if position == 1 else -25
    parts = [bbox((1.6, 0.5, 1.0), (0, 0.25, 0), GREEN, r=0.12), bbox((1.7, 0.1, 1.1), (0, 0.05, 0), GREY, r=0.03)]
    arm = combine(cyl(0.08, 1.6, (0, 0, 0), STEEL, seg=12), ball(0.22, (0, 1.7, 0), RED, seg=16, rings=8))
    parts.append(Mesh().merge(arm, chain(translate(0, 0.45, 0), rotate("x", angle))))
    parts.append(cyl(0.18, 0.3, (0, 0.45, 0), BLACK, axis="z", seg=16))
    return combine(*parts)


def stopper():
    """Buffer stop: sloped rails, a red beam and two sprung buffers facing -x."""
    parts = [bbox((1.6, 0.2, 2.6), (0.2, 0.1, 0), BLACK, r=0.05)]
    for z in (-0.9, 0.9):
        parts.append(part(M.rounded_box, GREY, chain(translate(0.4, 0.85, z), rotate("z", -35)), size=(0.25, 1.9, 0.25), radius=0.06, seg=1))
        parts.append(bbox((0.25, 1.6, 0.25), (-0.3, 0.9, z), GREY, r=0.06))
    parts.append(bbox((0.5, 0.7, 3.0), (-0.3, 1.55, 0), RED, r=0.12))
    parts.append(bbox((0.52, 0.2, 3.02), (-0.3, 1.55, 0), WHITE, r=0.05))
    for z in (-0.9, 0.9):
        parts.append(cyl(0.12, 0.45, (-0.72, 1.55, z), STEEL, axis="x", seg=12))
        parts.append(cyl(0.28, 0.1, (-0.98, 1.55, z), BLACK, axis="x", seg=18))
    parts.append(cyl(0.22, 0.12, (-0.6, 2.0, 0), LAMP_RED, axis="x", seg=16))
    return combine(*parts)


def signal(state):
    """Post with a three-lamp head: green (A), yellow (B) or red (C) lit."""
    lit = {"A": 0, "B": 1, "C": 2}[state]
    lamps = [LAMP_GREEN, LAMP_YELLOW, LAMP_RED]
    parts = [bbox((1.0, 0.3, 1.0), (0, 0.15, 0), GREY, r=0.08), cyl(0.15, 4.2, (0, 0.3, 0), WHITE, seg=16)]
    for y in (1.2, 2.2, 3.2):
        parts.append(cyl(0.17, 0.25, (0, y, 0), RED, seg=16))
    parts.append(bbox((0.7, 2.1, 0.9), (0.05, 4.6, 0), BLACK, r=0.2))
    for i in range(3):
        y = 4.0 + i * 0.62
        mat = lamps[2 - i] if (2 - i) == lit else LAMP_OFF
        parts.append(cyl(0.24, 0.1, (0.42, y, 0), mat, axis="x", seg=20))
        parts.append(bbox((0.35, 0.08, 0.6), (0.55, y + 0.3, 0), BLACK, r=0.03))
    parts.append(ball(0.2, (0.05, 5.75, 0), BLACK, seg=12, rings=6))
    return combine(*parts)


def crossing_body():
    """Level-crossing post with a crossbuck and an empty lamp bar."""
    parts = [bbox((1.2, 0.35, 1.2), (0, 0.17, 0), GREY, r=0.1), cyl(0.16, 5.2, (0, 0.3, 0), WHITE, seg=16)]
    for y in (0.9, 1.9, 2.9):
        parts.append(cyl(0.18, 0.4, (0, y, 0), RED, seg=16))
    for a in (35, -35):
        board = combine(bbox((3.2, 0.42, 0.1), (0, 0, 0), WHITE, r=0.05), bbox((0.8, 0.44, 0.12), (-1.1, 0, 0), RED, r=0.04), bbox((0.8, 0.44, 0.12), (1.1, 0, 0), RED, r=0.04))
        parts.append(Mesh().merge(board, chain(translate(0, 4.6, 0.2), rotate("z", a))))
    parts.append(bbox((2.4, 0.35, 0.35), (0, 3.7, 0), BLACK, r=0.1))
    return combine(*parts)


def crossing_lamps(state):
    """Two lamps on a bar: A both dark, B left lit, C right lit."""
    lit = {"A": None, "B": 0, "C": 1}[state]
    parts = [bbox((3.0, 0.25, 0.3), (0, 0, 0), BLACK, r=0.08)]
    for i, x in enumerate((-1.1, 1.1)):
        mat = LAMP_RED if lit == i else LAMP_OFF
        parts.append(cyl(0.5, 0.3, (x, 0, 0.1), BLACK, axis="z", seg=24))
        parts.append(cyl(0.38, 0.1, (x, 0, 0.3), mat, axis="z", seg=24))
        parts.append(part(M.torus, BLACK, chain(translate(x, 0, 0.38), rotate("x", 90)), major=0.45, minor=0.06, seg=24, ring=6, sweep=180.0))
    return combine(*parts)


def crossing_pole():
    """Gate boom standing upright on its base (the origin); the game turns it
    about z to lower it across the road along +x."""
    length = 8.0
    parts = [cyl(0.45, 0.5, (0, -0.25, 0), GREY, axis="z", seg=20)]
    stripes = 8
    for i in range(stripes):
        mat = RED if i % 2 == 0 else WHITE
        parts.append(bbox((0.3, length / stripes, 0.18), (0, 0.35 + (i + 0.5) * length / stripes, 0), mat, r=0.04, seg=1))
    parts.append(bbox((0.5, 0.7, 0.3), (0, -0.45, 0), BLACK, r=0.08))
    return combine(*parts)


def extender_arrow():
    """Flat arrow pointing along +x, centred on the origin."""
    outline = [(-3.0, -0.9), (0.6, -0.9), (0.6, -2.2), (3.2, 0), (0.6, 2.2), (0.6, 0.9), (-3.0, 0.9)]
    arrow = slab(outline, 0.4, (0, 0, 0), YELLOW)
    rim = slab([(x * 1.08 - 0.05, z * 1.1) for x, z in outline], 0.25, (0, -0.05, 0), BLACK)
    return combine(arrow, rim)


# ---------------------------------------------------------------- structures

TILE = M.Material("roof_tiles", (1, 1, 1), texture="toy_roof_tiles.png", specular=0.1)
TILE_BLUE = paint("roof_blue", "#3a6fd8", specular=0.2)
BRICK = M.Material("bricks", (1, 1, 1), texture="toy_bricks.png", specular=0.05)
PLANKS = M.Material("planks", (1, 1, 1), texture="toy_wood.png", specular=0.1)


def gable_roof(width, depth, height, at, mat, overhang=0.3):
    w, d = width / 2 + overhang, depth / 2 + overhang
    prism = slab([(-w, 0), (w, 0), (0, height)], d * 2, (0, 0, 0), mat)
    # the triangle is drawn in the x-z plane and stood up so its apex points to +y
    return Mesh().merge(prism, chain(translate(at[0], at[1], at[2] + d), rotate("x", -90)))


def window(at, facing, size=(0.9, 1.0), frame=WHITE):
    x, y, z = at
    parts = [bbox((size[0] + 0.2, size[1] + 0.2, 0.1), (0, 0, 0), frame, seg=0), bbox((size[0], size[1], 0.12), (0, 0, 0.02), GLASS, seg=0),
             bbox((size[0], 0.08, 0.16), (0, 0, 0.04), frame, seg=0), bbox((0.08, size[1], 0.16), (0, 0, 0.04), frame, seg=0)]
    turn = {"+z": 0, "-z": 180, "+x": 90, "-x": -90}[facing]
    return Mesh().merge(combine(*parts), chain(translate(x, y, z), rotate("y", turn)))


def door(at, facing, colour=RED):
    parts = [bbox((1.0, 1.9, 0.12), (0, 0.95, 0), colour, r=0.05, seg=1), ball(0.07, (0.3, 0.95, 0.1), BRASS, seg=8, rings=4)]
    turn = {"+z": 0, "-z": 180, "+x": 90, "-x": -90}[facing]
    return Mesh().merge(combine(*parts), chain(translate(*at), rotate("y", turn)))


def house(wall, roof_mat, door_colour, storeys=1, chimney=True, width=5.0, depth=4.0):
    h = 2.6 * storeys
    parts = [bbox((width + 0.4, 0.3, depth + 0.4), (0, 0.15, 0), GREY, r=0.08)]
    parts.append(bbox((width, h, depth), (0, 0.3 + h / 2, 0), wall, r=0.15))
    roof_h = 2.0
    parts.append(gable_roof(width, depth, roof_h, (0, 0.3 + h, 0), roof_mat))
    parts.append(door((0, 0.3, depth / 2 + 0.02), "+z", door_colour))
    for st in range(storeys):
        y = 0.3 + 1.4 + st * 2.6
        xs = (-1.6, 1.6) if st == 0 else (-1.6, 0, 1.6)
        for x in xs:
            parts.append(window((x, y, depth / 2 + 0.03), "+z"))
            parts.append(window((x, y, -depth / 2 - 0.03), "-z"))
        parts.append(window((width / 2 + 0.03, y, 0), "+x"))
        parts.append(window((-width / 2 - 0.03, y, 0), "-x"))
    if chimney:
        parts.append(bbox((0.7, 1.6, 0.7), (1.4, 0.3 + h + 1.1, -0.6), BRICK, r=0.08))
        parts.append(bbox((0.85, 0.2, 0.85), (1.4, 0.3 + h + 1.95, -0.6), GREY, r=0.05))
    return combine(*parts)


def toy_structure_house_01():
    return house(paint("wall_yellow", "#ffe08a", specular=0.05), TILE, RED)


def toy_structure_house_02():
    return house(paint("wall_pink", "#ffb3c1", specular=0.05), TILE_BLUE, BLUE, storeys=2)


def toy_structure_house_03():
    """Wooden cabin with a porch."""
    parts = [house(PLANKS, paint("roof_green", "#2f9e57", specular=0.15), YELLOW, width=4.5, depth=4.0, chimney=True)]
    for x in (-2.0, 2.0):
        parts.append(cyl(0.12, 2.2, (x, 0.3, 2.8), WOOD, seg=10))
    parts.append(bbox((4.8, 0.2, 1.4), (0, 2.55, 2.5), paint("roof_green", "#2f9e57", specular=0.15), r=0.06))
    parts.append(bbox((4.8, 0.2, 1.4), (0, 0.35, 2.5), WOOD, r=0.05))
    return combine(*parts)


def building(body, trim, floors, width, depth, sign=None):
    parts = [bbox((width + 0.4, 0.3, depth + 0.4), (0, 0.15, 0), GREY, r=0.08)]
    h = floors * 2.4
    parts.append(bbox((width, h, depth), (0, 0.3 + h / 2, 0), body, r=0.18))
    for f in range(floors):
        y = 0.3 + 1.3 + f * 2.4
        parts.append(bbox((width + 0.08, 0.15, depth + 0.08), (0, 0.3 + (f + 1) * 2.4 - 0.1, 0), trim, r=0.05))
        cols = int(width // 1.6)
        for c in range(cols):
            x = -width / 2 + (c + 0.5) * width / cols
            if f == 0 and c == cols // 2:
                parts.append(door((x, 0.3, depth / 2 + 0.02), "+z", trim))
                continue
            parts.append(window((x, y, depth / 2 + 0.03), "+z", (0.9, 1.2)))
            parts.append(window((x, y, -depth / 2 - 0.03), "-z", (0.9, 1.2)))
        for c in range(int(depth // 1.6)):
            z = -depth / 2 + (c + 0.5) * depth / int(depth // 1.6)
            parts.append(window((width / 2 + 0.03, y, z), "+x", (0.9, 1.2)))
            parts.append(window((-width / 2 - 0.03, y, z), "-x", (0.9, 1.2)))
    parts.append(bbox((width + 0.5, 0.4, depth + 0.5), (0, 0.3 + h + 0.2, 0), trim, r=0.12))
    if sign:
        parts.append(bbox((width * 0.6, 0.8, 0.2), (0, 0.3 + h + 0.9, 0), sign, r=0.1))
    return combine(*parts)


def toy_structure_building_01():
    return building(BRICK, WHITE, 3, 6.4, 4.8, sign=YELLOW)


def toy_structure_building_02():
    """Station-like hall with a clock tower."""
    parts = [building(paint("wall_blue", "#8ec5ff", specular=0.05), NAVY, 2, 8.0, 4.8)]
    parts.append(bbox((2.0, 3.0, 2.0), (0, 0.3 + 4.8 + 1.9, 0), paint("wall_blue", "#8ec5ff", specular=0.05), r=0.15))
    parts.append(cyl(0.7, 0.1, (0, 0.3 + 4.8 + 2.3, 1.02), WHITE, axis="z", seg=24))
    parts.append(bbox((0.08, 0.55, 0.05), (0, 0.3 + 4.8 + 2.5, 1.1), BLACK, r=0.02))
    parts.append(bbox((0.4, 0.08, 0.05), (0.17, 0.3 + 4.8 + 2.3, 1.1), BLACK, r=0.02))
    parts.append(coneshape(1.6, 1.6, (0, 0.3 + 4.8 + 3.4, 0), RED, seg=4))
    return combine(*parts)


def emission_test():
    """A lantern: glowing globe on a post, with a point light inside it."""
    glow = paint("glow", "#fff2b0", emission=(1.0, 0.9, 0.55))
    parts = [bbox((1.4, 0.3, 1.4), (0, 0.15, 0), GREY, r=0.08), cyl(0.15, 4.0, (0, 0.3, 0), BLACK, seg=14)]
    parts.append(ball(0.75, (0, 5.0, 0), glow, seg=24, rings=12))
    parts.append(lathed([(0, 0), (0.55, 0), (0.3, 0.3), (0, 0.3)], (0, 4.25, 0), BLACK, seg=20))
    parts.append(lathed([(0, 0), (0.6, 0), (0.2, 0.5), (0, 0.55)], (0, 5.6, 0), BLACK, seg=20))
    return combine(*parts), [("lantern-light", (1.0, 0.85, 0.55), (0, 5.0, 0), (1.0, 0.05, 0.01))]


def tree(kind):
    parts = [cyl(0.35, 2.2, (0, 0, 0), TRUNK, seg=12, bevel=0.1)]
    if kind == 5:  # round crown of three balls
        parts += [ball(1.8, (0, 3.6, 0), LEAF, seg=18, rings=10), ball(1.3, (0.9, 2.9, 0.6), LEAF_LIGHT, seg=16, rings=8), ball(1.2, (-0.9, 3.0, -0.5), LEAF_DARK, seg=16, rings=8)]
    elif kind == 6:  # fir of stacked cones
        for i, (r, y) in enumerate(((2.2, 1.4), (1.8, 2.6), (1.3, 3.7), (0.8, 4.7))):
            parts.append(lathed([(0, 0), (r, 0), (r * 0.92, 0.12), (0, 1.7)], (0, y, 0), LEAF_DARK if i % 2 else LEAF, seg=16, crease=30))
    else:  # lollipop tree
        parts.append(lathed([(0, 0), (1.0, 0.2), (1.9, 1.2), (2.0, 2.0), (1.6, 3.0), (0.8, 3.6), (0, 3.75)], (0, 1.8, 0), LEAF_LIGHT, seg=20, crease=70))
    return combine(*parts)


def cube_01():
    tex = M.Material("wood_block", (1, 1, 1), texture="toy_wood.png", specular=0.1)
    return part(M.rounded_box, tex, None, size=(2, 2, 2), radius=0.25, seg=3, uv_scale=0.5)


def cube_02():
    return part(M.rounded_box, BLUE, None, size=(2, 2, 2), radius=0.5, seg=4)


def icosphere_01():
    return part(M.icosphere, ORANGE, None, radius=1.0, subdivisions=2)


# ---------------------------------------------------------------- cursors


def cursor_move():
    """Four arrows in the ground plane."""
    parts = [cyl(0.6, 0.3, (0, 0, 0), WHITE, seg=24)]
    head = [(0.8, -0.6), (1.9, 0), (0.8, 0.6), (0.8, 0.25), (0.5, 0.25), (0.5, -0.25), (0.8, -0.25)]
    for a in (0, 90, 180, 270):
        parts.append(Mesh().merge(slab(head, 0.3, (0, 0, 0), WHITE), rotate("y", a)))
    return combine(*parts)


def cursor_rotate():
    """A ring with two arrow heads chasing each other."""
    parts = [part(M.torus, WHITE, None, major=1.5, minor=0.15, seg=40, ring=8, sweep=150), part(M.torus, WHITE, rotate("y", 180), major=1.5, minor=0.15, seg=40, ring=8, sweep=150)]
    # arrow heads lie in the ring's plane at the end of each arc, pointing on
    # around the ring
    for a in (150, 330):
        r = math.radians(a)
        end = (1.5 * math.cos(r), -0.15, -1.5 * math.sin(r))
        head = slab([(-0.45, 0), (0.45, 0), (0, 0.7)], 0.3, (0, 0, 0), WHITE)
        parts.append(Mesh().merge(head, chain(translate(*end), rotate("y", a + 180))))
    return combine(*parts)


def cursor_updown():
    """Up and down arrow standing on the y axis."""
    shaft = cyl(0.18, 2.4, (0, -1.2, 0), WHITE, seg=16)
    up = coneshape(0.55, 0.9, (0, 1.2, 0), WHITE, seg=20)
    down = Mesh().merge(coneshape(0.55, 0.9, (0, 1.2, 0), WHITE, seg=20), scale(1, -1, 1))
    return combine(shaft, up, down)


# ---------------------------------------------------------------- football

# kit texture regions (u0, v0, u1, v1): shirt, shorts, socks, skin/boots
SHIRT, SHORTS, SOCKS = (0, 0.5, 0.5, 1), (0.5, 0.5, 1, 1), (0, 0, 0.5, 0.5)


def player(pose, kit):
    """Toy footballer facing +x, feet on y = 0, about 4.4 tall."""
    shirt = M.Material("kit_shirt", (1, 1, 1), texture=kit, specular=0.1)
    shorts = M.Material("kit_shorts", (1, 1, 1), texture=kit, specular=0.1)
    socks = M.Material("kit_socks", (1, 1, 1), texture=kit, specular=0.1)
    parts = []
    hip = 1.6
    for side in (-1, 1):
        z = side * 0.32
        swing = 0
        lift = 0
        if pose == "kick" and side == 1:
            swing, lift = 45, 0
        leg = combine(fit_uv(cyl(0.24, 1.45, (0, -1.45, 0), socks, seg=14), SOCKS), bbox((0.75, 0.32, 0.4), (0.15, -1.45, 0), BLACK, r=0.12))
        parts.append(Mesh().merge(leg, chain(translate(0, hip + lift, z), rotate("z", swing))))
    parts.append(fit_uv(bbox((0.9, 0.6, 1.15), (0, hip + 0.15, 0), shorts, r=0.2), SHORTS))
    parts.append(fit_uv(bbox((0.95, 1.35, 1.25), (0, hip + 1.05, 0), shirt, r=0.3), SHIRT))
    for side in (-1, 1):
        if pose == "keeper":
            arm_turn = -side * 120
        elif pose == "kick":
            arm_turn = -side * 40
        else:
            arm_turn = -side * 12
        arm = combine(fit_uv(cyl(0.18, 1.2, (0, -1.2, 0), shirt, seg=12), SHIRT), ball(0.22 if pose != "keeper" else 0.3, (0, -1.3, 0), SKIN if pose != "keeper" else YELLOW, seg=12, rings=6))
        parts.append(Mesh().merge(arm, chain(translate(0, hip + 1.6, side * 0.78), rotate("x", arm_turn))))
    head_y = hip + 2.3
    parts.append(ball(0.55, (0, head_y, 0), SKIN, seg=20, rings=10))
    parts.append(ball(0.58, (-0.05, head_y + 0.12, 0), paint("hair", "#5a3a1a", specular=0.1), seg=20, rings=10, squash=(1, 0.75, 1)))
    for z in (-0.2, 0.2):
        parts.append(ball(0.08, (0.5, head_y + 0.05, z), BLACK, seg=8, rings=4))
    parts.append(ball(0.1, (0.56, head_y - 0.12, 0), SKIN, seg=8, rings=4))
    return combine(*parts)


def kit_texture(path, shirt, stripe, shorts, socks):
    n = 256
    img = np.zeros((n, n, 3))
    h = n // 2
    from common import hexcol

    # image rows run top-down: v in 0.5..1 is the top half
    img[:h, :h] = hexcol(shirt)
    xs = np.arange(h)
    img[:h, :h][:, (xs // 16) % 2 == 1] = hexcol(stripe)
    img[:h, h:] = hexcol(shorts)
    img[h:, :h] = hexcol(socks)
    img[h : h + 12, :h] = hexcol(stripe)
    img[h:, h:] = hexcol("#f2c29b")
    save_png(path, img)


def football_texture(path, n=256):
    """Equirectangular ball skin: black patches around the twelve vertices
    of an icosahedron on white."""
    t = (1 + 5**0.5) / 2
    verts = np.array([(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)], float)
    verts /= np.linalg.norm(verts, axis=1, keepdims=True)
    v = (np.arange(n) + 0.5) / n
    u = (np.arange(2 * n) + 0.5) / (2 * n)
    lat = (0.5 - v)[:, None] * math.pi
    lon = (u[None, :] - 0.5) * 2 * math.pi
    d = np.stack([np.cos(lat) * np.cos(lon), np.sin(lat) * np.ones_like(lon), np.cos(lat) * np.sin(lon)], axis=2)
    close = (d @ verts.T).max(axis=2)
    rgb = np.where((close > 0.91)[..., None], 0.12, 0.97) * np.ones(3)
    seam = np.abs(close - 0.91) < 0.006
    rgb[seam] = 0.5
    save_png(path, rgb)


def football_01():
    skin = M.Material("ball_skin", (1, 1, 1), texture="football_01.png", specular=0.4, shininess=40)
    return part(M.sphere, skin, None, radius=1.0, seg=28, rings=14)


# ---------------------------------------------------------------- output

TRACK, STRUCTURE, TRAIN = (KIND_FOLDERS[k] + "/model" for k in ("track", "structure", "train"))

# file -> (folder, maker, thumbnail folder or None)
MODELS_TABLE = {
    "switch_01.dae": (TRACK, lambda: lever(0), None),
    "switch_02.dae": (TRACK, lambda: lever(1), None),
    "stopper.dae": (TRACK, stopper, None),
    "track_signal_01_A.dae": (TRACK, lambda: signal("A"), None),
    "track_signal_01_B.dae": (TRACK, lambda: signal("B"), None),
    "track_signal_01_C.dae": (TRACK, lambda: signal("C"), None),
    "track_crossing_01.dae": (TRACK, crossing_body, None),
    "track_crossing_01_A.dae": (TRACK, lambda: crossing_lamps("A"), None),
    "track_crossing_01_B.dae": (TRACK, lambda: crossing_lamps("B"), None),
    "track_crossing_01_C.dae": (TRACK, lambda: crossing_lamps("C"), None),
    "track_crossing_01_pole.dae": (TRACK, crossing_pole, None),
    "cursor_track_extender_arrow.dae": (TRACK, extender_arrow, None),
    "toy_structure_house_01.dae": (STRUCTURE, toy_structure_house_01, "structure"),
    "toy_structure_house_02.dae": (STRUCTURE, toy_structure_house_02, "structure"),
    "toy_structure_house_03.dae": (STRUCTURE, toy_structure_house_03, "structure"),
    "toy_structure_building_01.dae": (STRUCTURE, toy_structure_building_01, "structure"),
    "toy_structure_building_02.dae": (STRUCTURE, toy_structure_building_02, "structure"),
    "emmision_test.dae": (STRUCTURE, emission_test, "structure"),
    "tree_05.dae": (STRUCTURE, lambda: tree(5), "structure"),
    "tree_06.dae": (STRUCTURE, lambda: tree(6), "structure"),
    "tree_07.dae": (STRUCTURE, lambda: tree(7), "structure"),
    "cube_01.dae": (STRUCTURE, cube_01, "structure"),
    "cube_02.dae": (STRUCTURE, cube_02, "structure"),
    "icosphere_01.dae": (STRUCTURE, icosphere_01, "structure"),
    "toy_train_01.dae": (TRAIN, toy_train_01, "train"),
    "toy_train_02.dae": (TRAIN, toy_train_02, "train"),
    "steam_tank_01.dae": (TRAIN, steam_tank_01, "train"),
    "steam_tender_01.dae": (TRAIN, steam_tender_01, "train"),
    "steam_saddle_01.dae": (TRAIN, steam_saddle_01, "train"),
    "wheel_driving_01.dae": (TRAIN, lambda: spoked_wheel(STEEL, RED, 10, counterweight=RED), None),
    "wheel_driving_02.dae": (TRAIN, lambda: spoked_wheel(STEEL, BLACK, 12, counterweight=BLACK, hub=RED), None),
    "wheel_trailing_01.dae": (TRAIN, lambda: spoked_wheel(STEEL, RED, 8), None),
    "wheel_00.dae": (TRAIN, wheel_00, None),
    "speedometer_01.dae": (TRAIN, speedometer_01, None),
    "cursor_move_01.dae": (MODELS, cursor_move, None),
    "cursor_rotate_01.dae": (MODELS, cursor_rotate, None),
    "cursor_updown_01.dae": (MODELS, cursor_updown, None),
    "football_player_02.dae": (MODELS, lambda: player("stand", "football_player_02_away.png"), None),
    "football_player_02_keeper.dae": (MODELS, lambda: player("keeper", "football_player_02_away.png"), None),
    "football_player_02_kick.dae": (MODELS, lambda: player("kick", "football_player_02_away.png"), None),
    "football_01.dae": (MODELS, football_01, None),
}


def model_textures(root):
    save_png(out_path(root, STRUCTURE, "toy_roof_tiles.png"), s.roof_tiles(256, 41))
    save_png(out_path(root, STRUCTURE, "toy_bricks.png"), s.bricks(256, 42, rows=8, cols=4, base="#c8553a", mortar="#efe6d6"))
    save_png(out_path(root, STRUCTURE, "toy_wood.png"), s.planks(256, 43, board_count=4))
    # team 0 wears red, the model's own kit is blue
    kit_texture(out_path(root, MODELS, "football_player_02.png"), "#e0322b", "#ffffff", "#ffffff", "#e0322b")
    kit_texture(out_path(root, MODELS, "football_player_02_away.png"), "#2a62c9", "#ffcc1a", "#1c2f6b", "#2a62c9")
    football_texture(out_path(root, MODELS, "football_01.png"))


def main():
    root = resource_root()
    for kind in KIND_FOLDERS.values():
        for sub in KIND_SUBFOLDERS:
            os.makedirs(os.path.join(root, kind, sub), exist_ok=True)
        keep = os.path.join(root, kind, "archive", ".gitkeep")
        open(keep, "w").close()
    model_textures(root)
    for name, (folder, maker, thumb_kind) in MODELS_TABLE.items():
        made = maker()
        model, lights = made if isinstance(made, tuple) else (made, [])
        path = out_path(root, folder, name)
        M.write_dae(path, model, os.path.splitext(name)[0], lights)
        if thumb_kind:
            thumb = out_path(root, KIND_FOLDERS[thumb_kind] + "/thumbnail", os.path.splitext(name)[0] + ".png")
            M.render_thumbnail(thumb, model, os.path.join(root, folder))


if __name__ == "__main__":
    main()
