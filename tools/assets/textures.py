"""Writes the game's textures: terrain layers and presets, height maps, the
terrain brush, water, sky, ground, overlay pictures, track and train
textures and the shell's button images.

usage: textures.py <resource folder>
"""

import math

import numpy as np
from PIL import Image, ImageDraw

import surfaces as s
from common import (
    KIND_FOLDERS,
    TEXTURES,
    font,
    hexcol,
    out_path,
    periodic_noise,
    ramp,
    resource_root,
    rng,
    save_image,
    save_jpg,
    save_png,
    supersample,
)

# Terrain layers: file name -> (surface maker, seed). The JPEG ones are the
# large "photo" layers, the PNG ones the painted ones.
TERRAIN_LAYERS = {
    "grass_000308.jpg": (s.grass, 308),
    "R0020451.jpg": (s.gravel, 451),
    "R0020453.jpg": (s.meadow, 453),
    "R0020484.jpg": (s.rock, 484),
    "R0017573.jpg": (s.sand, 573),
    "0002.png": (s.soil, 2),
    "0008.png": (s.gravel, 8),
    "R0020458.jpg": (s.moss, 458),
    "R0020459.jpg": (s.snow, 459),
    "R0016947.jpg": (s.cobbles, 947),
    "1031.png": (lambda n, seed: s.soil(n, seed, "#6b4423", "#9c6b3c", "#c99a62"), 1031),
    "1004.png": (s.clay, 1004),
    "1006.png": (s.forest_floor, 1006),
    "1000.png": (lambda n, seed: s.sand(n, seed, "#f0dca0", "#fff1c8", "#d9bf83"), 1000),
    "2000.png": (s.meadow, 2000),
    "2002.png": (s.clover, 2002),
    "R0020340.jpg": (s.scree, 340),
}

# Terrain texture presets (loaded by plain name from the texture folder).
PRESET_TEXTURES = {
    "terrain_0002.png": "0002.png",
    "terrain_1000.png": "1000.png",
    "terrain_0008.png": "0008.png",
    "terrain_2002.png": "2002.png",
    "terrain_1031.png": "1031.png",
    "terrain_grass_000308.png": "grass_000308.jpg",
    "terrain_1004.png": "1004.png",
    "terrain_1006.png": "1006.png",
}


def terrain(root):
    for name, (maker, seed) in TERRAIN_LAYERS.items():
        size = 512 if name.endswith(".jpg") else 256
        path = out_path(root, TEXTURES + "/terrain_texture", name)
        rgb = maker(size, seed)
        if name.endswith(".jpg"):
            save_jpg(path, rgb)
        else:
            save_png(path, rgb, palette=True)
    for name, layer in PRESET_TEXTURES.items():
        maker, seed = TERRAIN_LAYERS[layer]
        save_png(out_path(root, TEXTURES, name), maker(256, seed + 17), palette=True)
    save_png(out_path(root, TEXTURES, "1032.png"), s.snow(256, 1032), palette=True)
    save_png(out_path(root, TEXTURES, "1003.png"), s.detail(256, 1003))
    leaves(out_path(root, TEXTURES, "1001.png"))


def leaves(path, n=256):
    """Leaf cluster with a cut-out alpha, for the tree crowns."""

    def draw(d, f):
        r = rng(1001)
        for _ in range(90):
            cx, cy = r.random(2) * n * f
            ang = r.random() * math.pi
            length = (14 + r.random() * 14) * f
            width = length * 0.45
            c, si = math.cos(ang), math.sin(ang)
            pts = []
            for k in range(16):
                t = k / 15 * 2 * math.pi
                x = math.cos(t) * length / 2
                y = math.sin(t) * width / 2
                pts.append((cx + x * c - y * si, cy + x * si + y * c))
            g = int(120 + r.random() * 100)
            d.polygon(pts, fill=(40 + int(r.random() * 60), g, 40, 255))

    save_image(path, supersample(draw, (n, n), 2))


def height_maps(root, n=256):
    """Grey height maps; channel 0 is the height, 51 (0.2 of the range) is the
    ground level where tracks lie flat, so the middle of each map stays there."""
    base = 0.2
    yy, xx = (np.mgrid[0:n, 0:n].astype(float) + 0.5) / n * 2 - 1
    radius = np.sqrt(xx * xx + yy * yy)
    flat_middle = np.clip((radius - 0.45) / 0.4, 0, 1) ** 2

    def hills(seed, amount):
        return (periodic_noise(n, seed, beta=3.2) - 0.35) * amount

    maps = {
        # Gentle hills ringing a flat middle.
        "terrain_hightmap_01.png": base + flat_middle * np.clip(hills(11, 0.45), 0, None),
        # A ridge along one side and a pond on the other.
        "terrain_hightmap_02.png": base
        + np.clip(xx - 0.35, 0, None) * 0.9 * (0.7 + 0.3 * periodic_noise(n, 12, beta=2.5))
        - 0.12 * np.exp(-((xx + 0.6) ** 2 + (yy - 0.3) ** 2) / 0.05),
        # One big hill in a corner, small bumps elsewhere.
        "terrain_hightmap_03.png": base
        + 0.55 * np.exp(-((xx - 0.55) ** 2 + (yy + 0.55) ** 2) / 0.12)
        + flat_middle * np.clip(hills(13, 0.2), 0, None),
        # A river valley crossing the map below ground level, hills beyond.
        "terrain_hightmap_04.png": base
        - 0.15 * np.exp(-((yy - 0.25 * np.sin(xx * 3)) ** 2) / 0.01) * (1 - np.exp(-(radius**2) / 0.03))
        + flat_middle * np.clip(hills(14, 0.35), 0, None),
    }
    for name, h in maps.items():
        save_png(out_path(root, TEXTURES, name), np.clip(h, 0, 1))


def brush(root, n=128):
    yy, xx = (np.mgrid[0:n, 0:n].astype(float) + 0.5) / n * 2 - 1
    r = np.sqrt(xx * xx + yy * yy)
    alpha = np.where(r < 1, 0.5 + 0.5 * np.cos(np.pi * np.clip(r, 0, 1)), 0.0)
    save_png(out_path(root, TEXTURES, "terrain_edit_brush_01.png"), np.ones((n, n, 3)), alpha)


def water(root, n=256):
    folder = TEXTURES + "/water_texture"
    save_png(out_path(root, folder, "water_texture_00.png"), s.water(n, 100))
    save_png(out_path(root, folder, "water_texture_01.png"), s.water(n, 101, "#0e8a8a", "#3cc7b8", "#c4fff2"))
    save_png(out_path(root, folder, "water_texture_02.png"), s.water(n, 102, "#124a7a", "#2f7fb0", "#8fd0f0"))
    save_png(out_path(root, folder, "water_normalmap_00.png"), s.normal_map(s.wave_height(n, 110), 6.0))
    # Distortion map: two independent wrapping offsets around the middle grey.
    du = s.band_noise(n, 120, n / 10, 0.5)
    dv = s.band_noise(n, 121, n / 10, 0.5)
    save_png(out_path(root, folder, "water_dudvmap_00.png"), np.stack([du, dv, np.full((n, n), 0.5)], axis=2))


def sky(top, horizon, ground, clouds, seed, w=1024, h=512, stars=0, sun=None, cloud_tint=(1, 1, 1)):
    """Equirectangular sky: rows run from straight up (top) to straight down;
    columns wrap around the horizon."""
    v = (np.arange(h) + 0.5) / h
    elev = (0.5 - v)[:, None] * np.ones((1, w))
    up = np.clip(elev * 2, 0, 1)
    rgb = ramp(1 - up, [(0.0, hexcol(top)), (0.85, hexcol(horizon)), (1.0, hexcol(horizon))])
    below = elev < 0
    rgb[below] = ramp(np.clip(-elev[below] * 4, 0, 1), [(0, hexcol(horizon)), (1, hexcol(ground))])
    if clouds > 0:
        c = 0.6 * periodic_noise((h, w), seed, beta=3.0) + 0.4 * s.band_noise((h, w), seed + 1, 24, 0.6)
        band = np.exp(-(((elev - 0.12) / 0.12) ** 2))
        cover = np.clip((c - (1 - clouds)) * 3, 0, 1) * band
        rgb = rgb * (1 - cover[..., None]) + np.asarray(cloud_tint)[None, None, :] * cover[..., None]
    if stars:
        r = rng(seed + 5)
        ys = (r.random(stars) ** 1.5 * h * 0.48).astype(int)
        xs = (r.random(stars) * w).astype(int)
        bright = 0.5 + 0.5 * r.random(stars)
        rgb[ys, xs] = np.maximum(rgb[ys, xs], bright[:, None])
    if sun is not None:
        (sx, sy), radius, colour = sun
        yy, xx = np.mgrid[0:h, 0:w].astype(float)
        dx = np.abs(xx - sx * w)
        dx = np.minimum(dx, w - dx)
        d = np.hypot(dx, yy - sy * h)
        glow = np.exp(-((d / (radius * 4)) ** 2)) * 0.5
        disc = np.clip((radius - d) / 2, 0, 1)
        rgb = rgb + hexcol(colour)[None, None, :] * (glow + disc)[..., None]
    return np.clip(rgb, 0, 1)


# The sky sphere lays its texture out as a dome seen from below: the zenith at
# the picture's centre and the horizon on a circle of radius (1 + 0.9) / 4 of
# the side, divided by the sphere's texture scale (the lower half repeats the
# upper one, hidden by the ground).
DOME_HORIZON = 0.475


def dome_sky(top, horizon, clouds, seed, n=1024, sun=None, cloud_tint=(1, 1, 1), scale=1.0):
    """Dome sky for a texture scale of 1: elevation falls from the centre
    (zenith) to the horizon circle; outside the circle the horizon colour.
    sun = ((azimuth degrees, elevation 0..1), radius in pixels, colour)."""
    c = (np.arange(n) + 0.5) / n - 0.5
    dx = c[None, :] * np.ones((n, 1))
    dy = c[:, None] * np.ones((1, n))
    r = np.hypot(dx, dy) * scale
    up = np.clip(1 - r / DOME_HORIZON, 0, 1)
    rgb = ramp(1 - up, [(0.0, hexcol(top)), (0.8, hexcol(horizon)), (1.0, hexcol(horizon))])
    if clouds > 0:
        noise = 0.6 * periodic_noise(n, seed, beta=3.0) + 0.4 * s.band_noise(n, seed + 1, 24, 0.6)
        band = np.exp(-(((up - 0.3) / 0.3) ** 2)) * (up > 0.02)
        cover = np.clip((noise - (1 - clouds)) * 3, 0, 1) * band
        rgb = rgb * (1 - cover[..., None]) + np.asarray(cloud_tint)[None, None, :] * cover[..., None]
    if sun is not None:
        (azimuth, elevation), radius, colour = sun
        rho = DOME_HORIZON * (1 - elevation) / scale
        a = np.radians(azimuth)
        sx, sy = -rho * np.sin(a), -rho * np.cos(a)
        d = np.hypot(dx - sx, dy - sy) * n
        glow = np.exp(-((d / (radius * 4)) ** 2)) * 0.5
        disc = np.clip((radius - d) / 2, 0, 1)
        rgb = rgb + hexcol(colour)[None, None, :] * (glow + disc)[..., None]
    return np.clip(rgb, 0, 1)


def tiled_night_sky(base, clouds, seed, n=512, stars=700, cloud_tint=(0.25, 0.3, 0.45)):
    """Night sky for a small texture scale: the sphere repeats the picture
    several times over the dome, so it is one even, seamless field of stars
    and faint clouds."""
    noise = periodic_noise(n, seed, beta=3.0)
    rgb = hexcol(base)[None, None, :] * (0.85 + 0.3 * noise)[..., None]
    cover = np.clip((s.band_noise(n, seed + 1, 8, 0.6) - (1 - clouds)) * 2, 0, 1) * 0.5
    rgb = rgb * (1 - cover[..., None]) + np.asarray(cloud_tint)[None, None, :] * cover[..., None]
    r = rng(seed + 5)
    ys = (r.random(stars) * n).astype(int)
    xs = (r.random(stars) * n).astype(int)
    bright = 0.45 + 0.55 * r.random(stars) ** 2
    rgb[ys, xs] = np.maximum(rgb[ys, xs], bright[:, None])
    return np.clip(rgb, 0, 1)


def skies(root):
    folder = TEXTURES + "/skybox_texture"
    images = {
        "skysphere_000.jpg": dome_sky("#2f78dc", "#c4e6ff", 0.45, 200, sun=((35, 0.55), 14, "#fff6c0")),
        "skysphere_001.jpg": dome_sky(
            "#3b5ba8", "#ffb36b", 0.4, 201, sun=((200, 0.08), 18, "#ffcf70"), cloud_tint=(1, 0.78, 0.6)
        ),
        "skysphere_002.jpg": dome_sky("#2b2660", "#e0708a", 0.3, 202, cloud_tint=(0.85, 0.55, 0.7)),
        "skysphere_003.jpg": tiled_night_sky("#0a1230", 0.15, 203),
    }
    for name, rgb in images.items():
        save_jpg(out_path(root, folder, name), rgb)
    boxes = {
        "skybox_00.png": sky("#3f8fe8", "#cbe9ff", "#86b065", 0.3, 210, 512, 256),
        "skybox_01.png": sky("#5b95d6", "#e2eef8", "#86b065", 0.7, 211, 512, 256),
        "skybox_02.png": sky("#7d8a99", "#c9ced4", "#7c8a6a", 0.95, 212, 512, 256, cloud_tint=(0.8, 0.82, 0.85)),
        "skybox_03.png": sky("#3b4f9a", "#ff9a5a", "#5a4a35", 0.4, 213, 512, 256, cloud_tint=(1, 0.7, 0.55)),
        "skybox_04.png": sky("#030718", "#18244a", "#080b12", 0.1, 214, 512, 256, stars=300),
    }
    for name, rgb in boxes.items():
        save_png(out_path(root, folder, name), rgb)


def ascii_atlas(root, n=512):
    """Font atlas: 10 x 10 cells from character 32, top row first; white
    glyphs with anti-aliased alpha on a transparent ground for 32-126, the
    later cells empty. Every glyph keeps a blank margin inside its cell and
    leaves the top tenth of it empty, since the top 0.05 of a cell row is not
    sampled."""
    f = 4
    cell = n * f / 10
    top = cell * 0.12  # first row of ink
    bottom = cell * 0.92  # last row of ink
    size = int(cell)
    fnt = font(size, bold=True, mono=True)
    # Shrink until the font's whole height (ascent + descent) fits the band.
    while sum(fnt.getmetrics()) > bottom - top:
        size -= 1
        fnt = font(size, bold=True, mono=True)
    ascent, _ = fnt.getmetrics()
    img = Image.new("L", (n * f, n * f), 0)
    d = ImageDraw.Draw(img)
    for code in range(33, 127):
        i = code - 32
        ch = chr(code)
        col, row = i % 10, i // 10
        box = d.textbbox((0, 0), ch, font=fnt, anchor="ls")
        x = col * cell + (cell - (box[2] - box[0])) / 2 - box[0]
        y = row * cell + top + ascent
        d.text((x, y), ch, font=fnt, fill=255, anchor="ls")
    alpha = img.resize((n, n), Image.LANCZOS)
    out = Image.new("RGBA", (n, n), (255, 255, 255, 0))
    out.putalpha(alpha)
    save_image(out_path(root, TEXTURES, "ascii_white.png"), out)


def joystick(root):
    """256 x 128: the base disc with its ring in the left square, the knob in
    the right one."""

    def draw(d, f):
        S = 128 * f
        m = 4 * f
        d.ellipse([m, m, S - m, S - m], fill=(40, 60, 90, 150), outline=(255, 255, 255, 220), width=3 * f)
        for ang in range(0, 360, 90):
            a = math.radians(ang)
            cx, cy = S / 2 + math.cos(a) * S * 0.36, S / 2 + math.sin(a) * S * 0.36
            tip = (cx + math.cos(a) * 9 * f, cy + math.sin(a) * 9 * f)
            l = (cx + math.cos(a + 2.3) * 7 * f, cy + math.sin(a + 2.3) * 7 * f)
            r = (cx + math.cos(a - 2.3) * 7 * f, cy + math.sin(a - 2.3) * 7 * f)
            d.polygon([tip, l, r], fill=(255, 255, 255, 230))
        k = S + 20 * f
        d.ellipse([k, 20 * f, k + S - 40 * f, S - 20 * f], fill=(255, 80, 60, 255), outline=(255, 255, 255, 255), width=4 * f)
        d.ellipse([k + 20 * f, 35 * f, k + 55 * f, 60 * f], fill=(255, 190, 170, 255))

    save_image(out_path(root, TEXTURES, "joystick_00.png"), supersample(draw, (256, 128), 4))


def markers(root):
    colours = [(255, 220, 40), (60, 220, 255), (255, 110, 40)]

    def maker(kind):
        def draw(d, f):
            S = 128 * f
            c = colours[kind] + (255,)
            d.ellipse([6 * f, 6 * f, S - 6 * f, S - 6 * f], outline=c, width=12 * f)
            d.ellipse([30 * f, 30 * f, S - 30 * f, S - 30 * f], fill=c[:3] + (90,))
            if kind >= 1:
                # chevrons pointing along +x of the marker
                count = kind
                for i in range(count):
                    x = S * 0.48 + i * 18 * f
                    d.polygon([(x, S * 0.3), (x + 22 * f, S / 2), (x, S * 0.7), (x - 10 * f, S * 0.7), (x + 12 * f, S / 2), (x - 10 * f, S * 0.3)], fill=(255, 255, 255, 255))

        return draw

    for k in range(3):
        save_image(out_path(root, TEXTURES, "character_marker_%02d.png" % k), supersample(maker(k), (128, 128), 4))


def numbered_cube(root):
    """Six faces in a row (0 to 5), each drawn square and then narrowed to its
    share of the 1024 x 256 image, so it looks square on the block."""
    faces = ["#e53935", "#fb8c00", "#fdd835", "#43a047", "#1e88e5", "#8e24aa"]
    strip = Image.new("RGB", (1024, 256))
    for i, col in enumerate(faces):

        def draw(d, f, i=i, col=col):
            S = 256 * f
            d.rounded_rectangle([0, 0, S, S], radius=40 * f, fill=col)
            d.rounded_rectangle([14 * f, 14 * f, S - 14 * f, S - 14 * f], radius=30 * f, outline=(255, 255, 255), width=8 * f)
            fnt = font(170 * f)
            box = d.textbbox((0, 0), str(i), font=fnt)
            d.text(((S - box[2] - box[0]) / 2, (S - box[3] - box[1]) / 2), str(i), font=fnt, fill=(255, 255, 255))

        face = supersample(draw, (256, 256), 2, "RGB", (40, 40, 40)).resize((171, 256), Image.LANCZOS)
        x0 = round(i * 1024 / 6)
        x1 = round((i + 1) * 1024 / 6)
        strip.paste(face.resize((x1 - x0, 256), Image.LANCZOS), (x0, 0))
    save_image(out_path(root, TEXTURES, "cube_0_1_2_3_4_5.png"), strip)


def ground(root):
    save_png(out_path(root, TEXTURES, "flooring_01.png"), s.planks(512, 11, board_count=4), palette=True)


def track_textures(root):
    folder = KIND_FOLDERS["track"] + "/texture"
    save_png(out_path(root, folder, "steel_01_00.png"), s.steel(256, 21))
    # Bricks and stones come with the normal maps that the tunnels and
    # bridges look for beside a texture ("<name>_NRM.png").
    # Brick mortar is lighter than the bricks, stone mortar darker.
    for name, rgb, mortar_light in (
        ("brick_01_00", s.bricks(256, 22), True),
        ("stone_01_00", s.stone_blocks(256, 23), False),
    ):
        save_png(out_path(root, folder, name + ".png"), rgb)
        height = rgb.mean(axis=2)
        if mortar_light:
            height = 1.0 - height
        save_png(out_path(root, folder, name + "_NRM.png"), s.normal_map(height, 4.0))

    # Guard rail: red and white diagonal stripes, repeating along the rail.
    n = 256
    yy, xx = np.mgrid[0:n, 0:n].astype(float)
    stripe = ((xx + yy) / (n / 4)) % 1.0 < 0.5
    rgb = np.where(stripe[..., None], hexcol("#e8322c"), hexcol("#f7f3ea"))
    rgb *= (0.92 + 0.08 * np.cos((yy / n) * 2 * np.pi))[..., None]
    save_png(out_path(root, folder, "guardrail_01.png"), rgb)

    # Lap counter board: chequered banner with a bright frame.
    def lap(d, f):
        S = 256 * f
        sq = S / 8
        for r in range(8):
            for c in range(8):
                if (r + c) % 2 == 0:
                    d.rectangle([c * sq, r * sq, (c + 1) * sq, (r + 1) * sq], fill=(20, 20, 20))
        d.rectangle([0, S * 0.3, S, S * 0.7], fill=(255, 210, 0))
        fnt = font(int(60 * f))
        box = d.textbbox((0, 0), "LAP", font=fnt)
        d.text(((S - box[2] - box[0]) / 2, (S - box[3] - box[1]) / 2), "LAP", font=fnt, fill=(200, 20, 20))

    save_image(out_path(root, folder, "lapCounter_00.png"), supersample(lap, (256, 256), 2, "RGB", (255, 255, 255)))

    def arrow(d, f):
        S = 256 * f
        pts = [(0.08, 0.38), (0.55, 0.38), (0.55, 0.18), (0.94, 0.5), (0.55, 0.82), (0.55, 0.62), (0.08, 0.62)]
        d.polygon([(x * S, y * S) for x, y in pts], fill=(255, 230, 0, 255), outline=(30, 30, 30, 255), width=8 * f)

    save_image(out_path(root, folder, "switch_arrow.png"), supersample(arrow, (256, 256), 4))


def dial(path, title, ticks, labels, accent):
    def draw(d, f):
        S = 256 * f
        c = S / 2
        d.ellipse([4 * f, 4 * f, S - 4 * f, S - 4 * f], fill=(250, 246, 232, 255), outline=(40, 40, 40, 255), width=10 * f)
        # scale sweeps 270 degrees from lower left, clockwise in the picture
        for i in range(ticks + 1):
            a = math.radians(225 - 270 * i / ticks)
            r0 = S * (0.36 if i % 2 == 0 else 0.4)
            r1 = S * 0.44
            d.line([(c + math.cos(a) * r0, c - math.sin(a) * r0), (c + math.cos(a) * r1, c - math.sin(a) * r1)], fill=(30, 30, 30, 255), width=4 * f)
        # the last fifth of the scale (PIL measures angles clockwise)
        a0, a1 = 45 - 270 * 0.2, 45
        d.arc([S * 0.08, S * 0.08, S * 0.92, S * 0.92], a0, a1, fill=accent + (255,), width=12 * f)
        fnt = font(int(26 * f))
        for i, text in enumerate(labels):
            a = math.radians(225 - 270 * i / (len(labels) - 1))
            x, y = c + math.cos(a) * S * 0.27, c - math.sin(a) * S * 0.27
            box = d.textbbox((0, 0), text, font=fnt)
            d.text((x - (box[2] + box[0]) / 2, y - (box[3] + box[1]) / 2), text, font=fnt, fill=(30, 30, 30, 255))
        tf = font(int(24 * f))
        box = d.textbbox((0, 0), title, font=tf)
        d.text((c - (box[2] + box[0]) / 2, S * 0.8 - (box[3] + box[1]) / 2), title, font=tf, fill=accent + (255,))

    save_image(path, supersample(draw, (256, 256), 4))


def train_textures(root):
    folder = KIND_FOLDERS["train"] + "/texture"
    dial(out_path(root, folder, "1002.png"), "BAR", 10, ["0", "5", "10", "15", "20"], (200, 40, 40))
    dial(out_path(root, folder, "1003.png"), "km/h", 12, ["0", "30", "60", "90", "120"], (30, 90, 200))
    dial(out_path(root, folder, "1004.png"), "WATER", 8, ["E", "", "", "", "F"], (20, 140, 60))

    # Smoke puff: soft white cloud whose alpha fades to nothing at the edge.
    n = 128
    yy, xx = (np.mgrid[0:n, 0:n].astype(float) + 0.5) / n * 2 - 1
    r = np.sqrt(xx * xx + yy * yy)
    fluff = periodic_noise(n, 31, beta=2.2)
    alpha = np.clip((1 - r) * 1.6, 0, 1) ** 1.5 * (0.6 + 0.4 * fluff)
    grey = 0.85 + 0.15 * fluff
    save_png(out_path(root, folder, "smoke.png"), np.repeat(grey[..., None], 3, axis=2), alpha)


def shell_images(root):
    def icon(draw_fn):
        return supersample(draw_fn, (64, 64), 4)

    # Drawn dark, to read on the light side column beside the check box.
    ink = (52, 66, 92, 255)

    def hand(d, f):
        S = 64 * f
        col = ink
        d.rounded_rectangle([S * 0.28, S * 0.45, S * 0.78, S * 0.92], radius=10 * f, fill=col)
        for i, h in enumerate((0.22, 0.12, 0.14, 0.24)):
            x = S * (0.28 + i * 0.125)
            d.rounded_rectangle([x, S * h, x + S * 0.11, S * 0.6], radius=4 * f, fill=col)
        d.rounded_rectangle([S * 0.12, S * 0.5, S * 0.34, S * 0.62], radius=4 * f, fill=col)

    def rotate(d, f):
        S = 64 * f
        d.arc([S * 0.14, S * 0.14, S * 0.86, S * 0.86], 200, 500, fill=ink, width=7 * f)
        d.polygon([(S * 0.62, S * 0.02), (S * 0.8, S * 0.2), (S * 0.56, S * 0.28)], fill=ink)
        d.ellipse([S * 0.36, S * 0.36, S * 0.64, S * 0.64], fill=(120, 200, 255, 255))

    def selected(d, f):
        S = 64 * f
        d.rounded_rectangle([2 * f, 2 * f, S - 2 * f, S - 2 * f], radius=12 * f, fill=(255, 170, 0, 200), outline=(255, 255, 255, 255), width=3 * f)

    save_image(out_path(root, "", "icon_button_hand_01.png"), icon(hand))
    save_image(out_path(root, "", "icon_button_world_rotate_01.png"), icon(rotate))
    save_image(out_path(root, "", "icon_button_selected_background.png"), icon(selected))

    def no_thumb(d, f):
        S = 256 * f
        d.rectangle([0, 0, S, S], fill=(236, 232, 222))
        d.rounded_rectangle([S * 0.2, S * 0.3, S * 0.8, S * 0.72], radius=20 * f, fill=(200, 60, 50))
        d.rectangle([S * 0.12, S * 0.7, S * 0.88, S * 0.76], fill=(90, 90, 90))
        for x in (0.32, 0.68):
            d.ellipse([S * (x - 0.08), S * 0.66, S * (x + 0.08), S * 0.82], fill=(40, 40, 40))
        d.rectangle([S * 0.3, S * 0.38, S * 0.46, S * 0.5], fill=(255, 240, 180))
        d.rectangle([S * 0.54, S * 0.38, S * 0.7, S * 0.5], fill=(255, 240, 180))
        fnt = font(int(26 * f))
        text = "no picture"
        box = d.textbbox((0, 0), text, font=fnt)
        d.text(((S - box[2] - box[0]) / 2, S * 0.86), text, font=fnt, fill=(110, 110, 110))

    save_image(out_path(root, "", "no_thumbnail.jpg"), supersample(no_thumb, (256, 256), 2, "RGB"))


def main():
    root = resource_root()
    terrain(root)
    height_maps(root)
    brush(root)
    water(root)
    skies(root)
    ascii_atlas(root)
    joystick(root)
    markers(root)
    numbered_cube(root)
    ground(root)
    track_textures(root)
    train_textures(root)
    shell_images(root)


if __name__ == "__main__":
    main()
