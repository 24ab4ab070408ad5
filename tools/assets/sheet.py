"""Contact sheet: every picture under the resource folder (thumbnails and
textures) shrunk into one labelled grid, for a person to look over.

usage: sheet.py <resource folder> <output png>
"""

import os
import sys

from PIL import Image, ImageDraw

from common import font

CELL = 160
LABEL = 28
COLUMNS = 10


def pictures(root):
    found = []
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith((".png", ".jpg")):
                found.append(os.path.join(folder, name))
    # thumbnails first, then by path
    return sorted(found, key=lambda p: ("/thumbnail/" not in p, p))


def checker(size):
    img = Image.new("RGB", (size, size), (200, 200, 200))
    d = ImageDraw.Draw(img)
    step = 16
    for y in range(0, size, step):
        for x in range(0, size, step):
            if (x // step + y // step) % 2:
                d.rectangle([x, y, x + step - 1, y + step - 1], fill=(150, 150, 150))
    return img


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: sheet.py <resource folder> <output png>")
    root, out = sys.argv[1], sys.argv[2]
    paths = pictures(root)
    rows = (len(paths) + COLUMNS - 1) // COLUMNS
    sheet = Image.new("RGB", (COLUMNS * CELL, rows * (CELL + LABEL)), (40, 40, 46))
    draw = ImageDraw.Draw(sheet)
    fnt = font(11, bold=False)
    for i, path in enumerate(paths):
        img = Image.open(path).convert("RGBA")
        w, h = img.size
        img.thumbnail((CELL - 8, CELL - 8), Image.LANCZOS)
        tile = checker(CELL - 8).crop((0, 0) + img.size)
        tile.paste(img, (0, 0), img)
        x = (i % COLUMNS) * CELL
        y = (i // COLUMNS) * (CELL + LABEL)
        sheet.paste(tile, (x + (CELL - img.size[0]) // 2, y + (CELL - img.size[1]) // 2))
        rel = os.path.relpath(path, root)
        draw.text((x + 4, y + CELL), os.path.basename(rel)[:26], font=fnt, fill=(235, 235, 235))
        draw.text((x + 4, y + CELL + 13), "%dx%d %s" % (w, h, os.path.dirname(rel).split("/")[-1])[:26], font=fnt, fill=(150, 150, 160))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    sheet.save(out)
    print("contact sheet: %s (%d pictures)" % (out, len(paths)))


if __name__ == "__main__":
    main()
