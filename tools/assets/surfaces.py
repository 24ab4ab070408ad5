"""Tileable surface pictures (grass, soil, rock, wood, brick ...) as float RGB
arrays in 0..1. Every function takes a side length and a seed and wraps
seamlessly on both axes, so the ground can repeat them."""

import numpy as np

from common import band_noise, hexcol, periodic_noise, ramp, rng


def shade(rgb, amount):
    return np.clip(rgb * amount[..., None], 0.0, 1.0)


def voronoi(n, count, seed):
    """Periodic Voronoi cells: nearest and second-nearest distance (in pixels)
    and the index of the nearest point."""
    pts = rng(seed).random((count, 2)) * n
    yy, xx = np.mgrid[0:n, 0:n].astype(float)
    f1 = np.full((n, n), 1e9)
    f2 = np.full((n, n), 1e9)
    idx = np.zeros((n, n), dtype=int)
    for i, (py, px) in enumerate(pts):
        dy = np.abs(yy - py)
        dx = np.abs(xx - px)
        dy = np.minimum(dy, n - dy)
        dx = np.minimum(dx, n - dx)
        d = np.sqrt(dx * dx + dy * dy)
        closer = d < f1
        f2 = np.where(closer, f1, np.minimum(f2, d))
        idx = np.where(closer, i, idx)
        f1 = np.where(closer, d, f1)
    return f1, f2, idx


def grass(n, seed, base="#4caf3c", light="#8fdc4a", dark="#2e7d32"):
    blades = band_noise(n, seed, n / 6, 0.35)
    patches = periodic_noise(n, seed + 1, beta=3.0)
    t = 0.55 * blades + 0.45 * patches
    rgb = ramp(t, [(0.0, hexcol(dark)), (0.5, hexcol(base)), (1.0, hexcol(light))])
    return rgb


def meadow(n, seed):
    rgb = grass(n, seed, base="#6cbf3f", light="#b5e35a", dark="#3d8b2f")
    r = rng(seed + 7)
    colours = [hexcol(c) for c in ("#ffffff", "#ffe14d", "#ff6fa8", "#b388ff")]
    yy, xx = np.mgrid[0:n, 0:n]
    for _ in range(n // 3):
        cy, cx = r.random(2) * n
        dy = np.abs(yy - cy)
        dx = np.abs(xx - cx)
        d = np.sqrt(np.minimum(dy, n - dy) ** 2 + np.minimum(dx, n - dx) ** 2)
        m = d < (1.2 + r.random() * 1.3)
        rgb[m] = colours[r.integers(len(colours))]
    return rgb


def clover(n, seed):
    rgb = grass(n, seed, base="#3fae49", light="#7fd36b", dark="#23703a")
    leaves = band_noise(n, seed + 3, n / 12, 0.25)
    return np.clip(rgb + 0.12 * (leaves[..., None] > 0.62), 0, 1)


def soil(n, seed, dark="#5b3a1e", mid="#8a5a2b", light="#b07a45"):
    t = 0.6 * periodic_noise(n, seed, beta=2.2) + 0.4 * band_noise(n, seed + 1, n / 3, 0.5)
    rgb = ramp(t, [(0.0, hexcol(dark)), (0.55, hexcol(mid)), (1.0, hexcol(light))])
    speck = rng(seed + 2).random((n, n)) > 0.985
    rgb[speck] = hexcol(light) * 1.1
    return np.clip(rgb, 0, 1)


def sand(n, seed, a="#e8cf8f", b="#f6e4b0", c="#cfae6a"):
    ripples = np.sin(
        2 * np.pi * (np.arange(n)[:, None] * 6 / n + 0.6 * periodic_noise(n, seed, beta=3.0))
    )
    grain = rng(seed + 1).random((n, n))
    t = 0.5 + 0.18 * ripples + 0.25 * (grain - 0.5)
    return ramp(t, [(0.0, hexcol(c)), (0.5, hexcol(a)), (1.0, hexcol(b))])


def gravel(n, seed, count=None, base="#9e9a94"):
    count = count or max(24, n * n // 500)
    f1, f2, idx = voronoi(n, count, seed)
    tone = rng(seed + 1).random(count)[idx]
    edge = np.clip((f2 - f1) / 4.0, 0, 1)
    bump = np.clip(1.0 - f1 / (f2 + 1e-6), 0, 1)
    stone = ramp(tone, [(0, hexcol("#7d776f")), (0.5, hexcol(base)), (1, hexcol("#cfc8bc"))])
    return shade(stone, 0.45 + 0.55 * edge * (0.6 + 0.4 * bump))


def cobbles(n, seed):
    f1, f2, idx = voronoi(n, max(16, n * n // 2600), seed)
    tone = rng(seed + 1).random(idx.max() + 1)[idx]
    edge = np.clip((f2 - f1 - 2.0) / 5.0, 0, 1)
    stone = ramp(tone, [(0, hexcol("#8d8478")), (1, hexcol("#c2b6a2"))])
    grit = 0.9 + 0.1 * periodic_noise(n, seed + 2, beta=1.0)
    mortar = hexcol("#5d564c")
    return stone * (edge * grit)[..., None] + mortar * (1 - edge)[..., None]


def rock(n, seed, a="#8b8680", b="#b9b3a9", c="#5f5a55"):
    t = 0.55 * periodic_noise(n, seed, beta=2.6) + 0.45 * band_noise(n, seed + 1, n / 10, 0.6)
    rgb = ramp(t, [(0.0, hexcol(c)), (0.5, hexcol(a)), (1.0, hexcol(b))])
    cracks = band_noise(n, seed + 2, n / 16, 0.3)
    crack = np.abs(cracks - 0.5) < 0.02
    rgb[crack] *= 0.6
    return rgb


def scree(n, seed):
    return 0.5 * rock(n, seed) + 0.5 * gravel(n, seed + 5, count=n * n // 900, base="#a39d94")


def snow(n, seed):
    t = 0.6 * periodic_noise(n, seed, beta=2.8) + 0.4 * rng(seed + 1).random((n, n))
    return ramp(t, [(0.0, hexcol("#cfdcec")), (0.6, hexcol("#eef4fb")), (1.0, hexcol("#ffffff"))])


def moss(n, seed):
    return grass(n, seed, base="#4f7d2a", light="#7aa83a", dark="#2f4d1c")


def clay(n, seed):
    return soil(n, seed, dark="#7a2e1b", mid="#b5523a", light="#d98463")


def forest_floor(n, seed):
    base = soil(n, seed, dark="#2f2216", mid="#4e3722", light="#6e5233")
    leaves = band_noise(n, seed + 4, n / 10, 0.3) > 0.66
    base[leaves] = hexcol("#8a6d2f")
    return base


def detail(n, seed):
    """Neutral grey detail map: multiplied over the base colour."""
    t = 0.5 * periodic_noise(n, seed, beta=1.6) + 0.5 * band_noise(n, seed + 1, n / 8, 0.8)
    g = 0.72 + 0.28 * t
    return np.repeat(g[..., None], 3, axis=2)


def planks(n, seed, board_count=4, colours=("#c8884a", "#b97a3f", "#d69a5c", "#a96c36")):
    """Wooden floor boards running along x; boards wrap on both axes."""
    yy, xx = np.mgrid[0:n, 0:n].astype(float)
    board = (yy * board_count / n).astype(int)
    r = rng(seed)
    offsets = r.random(board_count) * n
    joint_x = (xx + offsets[board]) % n
    grain = np.sin(
        2 * np.pi * (yy * board_count * 5 / n + 2.0 * periodic_noise(n, seed + 1, beta=3.0))
    )
    rings = 0.5 + 0.5 * grain
    tones = np.array([hexcol(c) for c in colours])
    base = tones[board % len(tones)]
    rgb = base * (0.85 + 0.15 * rings)[..., None]
    gap_y = (yy * board_count / n) % 1.0
    seam = (gap_y < 0.02) | (joint_x < 2.0)
    rgb[seam] *= 0.45
    # put the wrap in the middle of a board rather than on a joint
    return np.roll(np.clip(rgb, 0, 1), n // (2 * board_count), axis=0)


def bricks(n, seed, rows=8, cols=4, base="#b5472f", mortar="#e6dccb"):
    yy, xx = np.mgrid[0:n, 0:n].astype(float)
    row = (yy * rows / n).astype(int)
    shift = (row % 2) * 0.5
    u = (xx * cols / n + shift) % 1.0
    v = (yy * rows / n) % 1.0
    brick_id = row * cols * 2 + ((xx * cols / n + shift) % cols).astype(int)
    tone = rng(seed).random(rows * cols * 2 + 2)[brick_id]
    col = ramp(tone, [(0, hexcol(base) * 0.8), (1, np.minimum(hexcol(base) * 1.2, 1))])
    col *= (0.9 + 0.1 * periodic_noise(n, seed + 1, beta=1.2))[..., None]
    joint = (u < 0.04) | (u > 0.96) | (v < 0.08) | (v > 0.92)
    col[joint] = hexcol(mortar)
    bevel = np.minimum(np.minimum(u, 1 - u) * 6, np.minimum(v, 1 - v) * 3)
    col *= np.clip(0.8 + bevel, 0.8, 1.0)[..., None]
    return np.clip(col, 0, 1)


def roof_tiles(n, seed, rows=8, cols=6, base="#d2452e"):
    """Staggered rows of rounded clay tiles. The rows run down the picture's
    x axis, which the roof slopes map along the slope."""
    yy, xx = np.mgrid[0:n, 0:n].astype(float)
    row = (xx * rows / n).astype(int)
    u = (yy * cols / n + (row % 2) * 0.5) % 1.0
    v = (xx * rows / n) % 1.0
    tile_id = row * (cols + 1) + ((yy * cols / n + (row % 2) * 0.5) % cols).astype(int)
    tone = rng(seed).random(rows * (cols + 1) + 2)[tile_id]
    col = ramp(tone, [(0, hexcol(base) * 0.85), (1, np.minimum(hexcol(base) * 1.15, 1))])
    # a rounded tile: lighter along its middle, dark in the gaps between tiles
    across = np.sin(np.pi * u) ** 0.5
    along = np.clip(np.minimum(v, 1 - v) * 10, 0, 1)
    col *= (0.55 + 0.45 * across * along)[..., None]
    return np.clip(col, 0, 1)


def stone_blocks(n, seed):
    return bricks(n, seed, rows=4, cols=2, base="#a9a193", mortar="#6f675b")


def steel(n, seed):
    """Light riveted steel: bright enough that a colour tint still shows."""
    t = periodic_noise(n, seed, beta=1.5)
    brushed = periodic_noise((n, n), seed + 1, beta=1.0)
    g = 0.78 + 0.1 * t + 0.05 * np.roll(brushed, 1, axis=1)
    rgb = np.repeat(g[..., None], 3, axis=2)
    yy, xx = np.mgrid[0:n, 0:n].astype(float)
    step = n / 4
    for cy in np.arange(step / 4, n, step / 2):
        for cx in np.arange(step / 4, n, step / 2):
            d = np.hypot(yy - cy, xx - cx)
            rgb[d < n / 64] *= 1.15
            ring = (d >= n / 64) & (d < n / 48)
            rgb[ring] *= 0.7
    panel = ((yy % (n / 2)) < 1.5) | ((xx % (n / 2)) < 1.5)
    rgb[panel] *= 0.65
    return np.clip(rgb, 0, 1)


def water(n, seed, deep="#1d6fb8", shallow="#4fb3e8", light="#bfe9ff"):
    waves = 0.6 * band_noise(n, seed, n / 16, 0.4) + 0.4 * periodic_noise(n, seed + 1, beta=2.5)
    rgb = ramp(waves, [(0, hexcol(deep)), (0.6, hexcol(shallow)), (1, hexcol(light))])
    return rgb


def wave_height(n, seed):
    return 0.6 * band_noise(n, seed, n / 12, 0.35) + 0.4 * band_noise(n, seed + 1, n / 5, 0.4)


def normal_map(height, strength):
    """Tangent-space normal map (RGB = normal * 0.5 + 0.5) of a wrapping height field."""
    dx = (np.roll(height, -1, axis=1) - np.roll(height, 1, axis=1)) * strength
    dy = (np.roll(height, -1, axis=0) - np.roll(height, 1, axis=0)) * strength
    nx, ny, nz = -dx, -dy, np.ones_like(height)
    length = np.sqrt(nx * nx + ny * ny + nz * nz)
    return np.stack([nx / length, ny / length, nz / length], axis=2) * 0.5 + 0.5
