"""Shared helpers of the asset generators: output folders, deterministic
noise, colour handling and image writers.

Every generator takes the resource folder as its first argument and writes
the same bytes on every run: random numbers come from seeded generators and
no file carries a time stamp.
"""

import os
import sys

import numpy as np
from PIL import Image

FONT_DIR = "/usr/share/fonts/truetype/dejavu"

MODELS = "3dmodels/3dmodels_data"
KIND_FOLDERS = {
    "track": MODELS + "/3dmodels_track",
    "structure": MODELS + "/3dmodels_structure",
    "train": MODELS + "/3dmodels_train",
}
KIND_SUBFOLDERS = ("model", "archive", "texture", "thumbnail")
TEXTURES = "textures/textures_data"
SOUNDS = "sounds/sounds_data"


def resource_root():
    if len(sys.argv) < 2:
        sys.exit("usage: %s <resource folder>" % os.path.basename(sys.argv[0]))
    return sys.argv[1]


def out_path(root, folder, name):
    path = os.path.join(root, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def rng(seed):
    return np.random.default_rng(seed)


def periodic_noise(size, seed, beta=2.0, low_cut=1.0):
    """Tileable noise in 0..1: white noise shaped in the frequency domain, so
    the result wraps seamlessly on both axes. Larger beta gives smoother noise."""
    h, w = size if isinstance(size, tuple) else (size, size)
    white = rng(seed).standard_normal((h, w))
    fy = np.fft.fftfreq(h)[:, None] * h
    fx = np.fft.fftfreq(w)[None, :] * w
    f = np.sqrt(fx * fx + fy * fy)
    f[0, 0] = 1.0
    amp = 1.0 / np.power(np.maximum(f, low_cut), beta / 2.0)
    amp[0, 0] = 0.0
    field = np.real(np.fft.ifft2(np.fft.fft2(white) * amp))
    field -= field.min()
    field /= max(field.max(), 1e-9)
    return field


def band_noise(size, seed, freq, width=0.5):
    """Tileable noise made of features around one spatial frequency (cycles per image)."""
    h, w = size if isinstance(size, tuple) else (size, size)
    white = rng(seed).standard_normal((h, w))
    fy = np.fft.fftfreq(h)[:, None] * h
    fx = np.fft.fftfreq(w)[None, :] * w
    f = np.sqrt(fx * fx + fy * fy)
    amp = np.exp(-((np.log(np.maximum(f, 1e-3) / freq)) ** 2) / (2 * width * width))
    amp[0, 0] = 0.0
    field = np.real(np.fft.ifft2(np.fft.fft2(white) * amp))
    field -= field.min()
    field /= max(field.max(), 1e-9)
    return field


def hexcol(text):
    text = text.lstrip("#")
    return np.array([int(text[i : i + 2], 16) / 255.0 for i in (0, 2, 4)])


def ramp(t, stops):
    """Maps t (array, 0..1) through colour stops [(position, colour), ...]."""
    t = np.clip(t, 0.0, 1.0)
    out = np.zeros(t.shape + (3,))
    pos = [p for p, _ in stops]
    cols = [np.asarray(c, dtype=float) for _, c in stops]
    for ch in range(3):
        out[..., ch] = np.interp(t, pos, [c[ch] for c in cols])
    return out


def to_u8(a):
    return np.clip(np.rint(np.asarray(a) * 255.0), 0, 255).astype(np.uint8)


def save_png(path, rgb, alpha=None, palette=False):
    """rgb: float array (h, w, 3) in 0..1, or (h, w) grey; alpha optional (h, w).
    palette: store 256 dithered colours instead of full RGB (for noisy
    ground pictures, where it halves the file without a visible change)."""
    data = to_u8(rgb)
    if data.ndim == 2:
        mode = "L"
    else:
        mode = "RGB"
    img = Image.fromarray(data, mode)
    if alpha is not None:
        img = img.convert("RGBA") if mode == "RGB" else img.convert("LA")
        img.putalpha(Image.fromarray(to_u8(alpha), "L"))
    if palette and alpha is None and mode == "RGB":
        img = img.quantize(256, method=Image.MEDIANCUT, dither=Image.FLOYDSTEINBERG)
    img.save(path, format="PNG", optimize=True)


def save_jpg(path, rgb, quality=88):
    Image.fromarray(to_u8(rgb), "RGB").save(path, format="JPEG", quality=quality, optimize=True)


def save_image(path, img):
    """Saves a PIL image by the file's extension (PNG or JPEG)."""
    if path.endswith(".jpg"):
        img.convert("RGB").save(path, format="JPEG", quality=90, optimize=True)
    else:
        img.save(path, format="PNG", optimize=True)


def font(size, bold=True, mono=False):
    from PIL import ImageFont

    name = "DejaVuSans%s%s.ttf" % ("Mono" if mono else "", "-Bold" if bold else "")
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def supersample(draw_fn, size, factor=4, mode="RGBA", background=(0, 0, 0, 0)):
    """Draws with PIL at factor times the size, then scales down for smooth edges."""
    from PIL import ImageDraw

    w, h = size
    img = Image.new(mode, (w * factor, h * factor), background)
    draw_fn(ImageDraw.Draw(img), factor)
    return img.resize((w, h), Image.LANCZOS)
