/*
 * Converts colours between red-green-blue and hue-saturation-value, and gives a colour a new value
 * while its hue stays. HSVToRGB and SetColorValue both go through the local hsvToRGB and differ in
 * whether the mixed components are rounded. SetColorValue first takes the hue and saturation from
 * RGBToHSV.
 */
#include "core/ColorUtil.h"

#include <algorithm>
#include <cmath>

namespace {

void hsvToRGB(float hue, float saturation, float value, bool wholeNumbers, float &red, float &green, float &blue) {
    if (!std::isfinite(hue)) hue = 0.0f;
    float h = hue / 60.0f;
    float fl = std::floor(h);
    int i = static_cast<int>(std::fmod(fl, 6.0f));
    // A negative hue is brought into the same six sectors: -30 gives h = -0.5 and sector -1, which
    // becomes 5 with f = 0.5, just as 330 does.
    if (i < 0) i += 6;
    float f = h - fl;
    float p = (1.0f - saturation) * value;
    float q = (1.0f - f * saturation) * value;
    float t = (1.0f - (1.0f - f) * saturation) * value;
    if (wholeNumbers) {
        p = std::round(p);
        q = std::round(q);
        t = std::round(t);
    }
    switch (i) {
    case 0:
        red = value;
        green = t;
        blue = p;
        break;
    case 1:
        red = q;
        green = value;
        blue = p;
        break;
    case 2:
        red = p;
        green = value;
        blue = t;
        break;
    case 3:
        red = p;
        green = q;
        blue = value;
        break;
    case 4:
        red = t;
        green = p;
        blue = value;
        break;
    default:
        red = value;
        green = p;
        blue = q;
        break;
    }
}

} // namespace

void ColorUtil::RGBToHSV(float red, float green, float blue, float &hue, float &saturation, float &value) {
    float mx = std::max(red, std::max(green, blue));
    float mn = std::min(red, std::min(green, blue));
    value = mx;
    if (mx == mn) {
        hue = 0.0f;
    } else if (mx == red) {
        // Adding 360 keeps the hue positive when blue exceeds green: (1, 0, 0.5) gives 330. From
        // 360 on the remainder folds it back, and the cast drops the fraction.
        float raw = (green - blue) * 60.0f / (mx - mn) + 360.0f;
        hue = std::isfinite(raw) ? static_cast<float>(static_cast<long long>(raw) % 360) : 0.0f;
    } else if (mx == green) {
        hue = (blue - red) * 60.0f / (mx - mn) + 120.0f;
    } else {
        hue = (red - green) * 60.0f / (mx - mn) + 240.0f;
    }
    saturation = mx == 0.0f ? 0.0f : (mx - mn) / mx;
}

void ColorUtil::HSVToRGB(float hue, float saturation, float value, float &red, float &green, float &blue) {
    hsvToRGB(hue, saturation, value, true, red, green, blue);
}

void ColorUtil::SetColorValue(float &red, float &green, float &blue, float value) {
    float h = 0, s = 0, v = 0;
    RGBToHSV(red, green, blue, h, s, v);
    // Tested before the clamp, which would let NaN through because its comparisons with NaN are
    // false.
    if (std::isnan(value)) value = 0.0f;
    value = std::clamp(value, 0.0f, 1.0f);
    // Rounding to whole numbers would turn every 0-1 component into 0 or 1.
    hsvToRGB(h, s, value, false, red, green, blue);
}
