"""The application icon: a red tin locomotive on a ring of track over a
rounded blue tin plate, drawn large and scaled down to the hicolor sizes.

    icon.py <data folder>     writes <data folder>/icons/<N>x<N>/tinplate.png
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFilter

SIZES = (48, 128, 256)
BIG = 1024


def rounded_plate(draw, box, radius, top, bottom):
    x0, y0, x1, y1 = box
    # A vertical gradient clipped to a rounded square.
    mask = Image.new("L", (BIG, BIG), 0)
    ImageDraw.Draw(mask).rounded_rectangle(box, radius=radius, fill=255)
    gradient = Image.new("RGBA", (BIG, BIG))
    g = ImageDraw.Draw(gradient)
    for y in range(BIG):
        t = min(max((y - y0) / float(y1 - y0), 0.0), 1.0)
        colour = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        g.line([(0, y), (BIG, y)], fill=colour)
    return gradient, mask


def draw_icon():
    image = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
    # Soft shadow under the plate.
    shadow = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle((84, 104, 948, 968), radius=170, fill=(0, 0, 0, 110))
    shadow = shadow.filter(ImageFilter.GaussianBlur(22))
    image.alpha_composite(shadow)
    plate, mask = rounded_plate(None, (72, 72, 952, 952), 170, (88, 150, 214), (32, 70, 132))
    image.paste(plate, (0, 0), mask)
    d = ImageDraw.Draw(image)
    # Rim of the plate.
    d.rounded_rectangle((72, 72, 952, 952), radius=170, outline=(210, 226, 240, 255), width=14)
    # Track: ballast ring, sleepers and two rails.
    cx, cy = 512, 600
    d.ellipse((cx - 380, cy - 190, cx + 380, cy + 190), outline=(120, 96, 70, 255), width=70)
    for i in range(28):
        import math
        a = 2 * math.pi * i / 28
        x, y = cx + 380 * math.cos(a), cy + 190 * math.sin(a)
        d.line([(x - 26 * math.cos(a), y - 26 * math.sin(a)), (x + 26 * math.cos(a), y + 26 * math.sin(a))],
               fill=(86, 62, 40, 255), width=16)
    d.ellipse((cx - 400, cy - 208, cx + 400, cy + 208), outline=(205, 210, 218, 255), width=10)
    d.ellipse((cx - 360, cy - 172, cx + 360, cy + 172), outline=(205, 210, 218, 255), width=10)
    # Locomotive, front left: boiler, cab, chimney, wheels.
    red, dark, gold = (214, 40, 36, 255), (60, 20, 20, 255), (240, 196, 70, 255)
    d.rounded_rectangle((250, 420, 620, 600), radius=70, fill=red, outline=dark, width=10)
    d.rectangle((560, 300, 760, 600), fill=red, outline=dark, width=10)
    d.rectangle((540, 270, 780, 320), fill=dark)
    d.rectangle((598, 350, 722, 450), fill=(230, 240, 250, 255), outline=dark, width=8)
    d.rectangle((300, 320, 370, 430), fill=dark)
    d.rectangle((285, 300, 385, 335), fill=dark)
    d.line([(260, 470), (610, 470)], fill=gold, width=14)
    d.ellipse((210, 470, 270, 550), fill=gold, outline=dark, width=8)
    for x in (330, 470, 660):
        d.ellipse((x - 62, 560, x + 62, 684), fill=dark)
        d.ellipse((x - 30, 592, x + 30, 652), fill=gold)
    d.rectangle((240, 600, 780, 624), fill=dark)
    return image


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: icon.py <data folder>")
    big = draw_icon()
    for size in SIZES:
        folder = os.path.join(sys.argv[1], "icons", "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        big.resize((size, size), Image.LANCZOS).save(os.path.join(folder, "tinplate.png"), optimize=True)


if __name__ == "__main__":
    main()
