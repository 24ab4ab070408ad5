// Conversions between red-green-blue and hue-saturation-value colours.
#pragma once

class ColorUtil {
public:
    // Hue in degrees; saturation in [0, 1]; value on the colour's own scale.
    static void RGBToHSV(float red, float green, float blue, float &hue, float &saturation, float &value);
    // For 0-255 colours: the mixed components are rounded to whole numbers.
    static void HSVToRGB(float hue, float saturation, float value, float &red, float &green, float &blue);
    // For 0-1 colours: keeps hue and saturation and sets the value (clamped to
    // [0, 1], NaN as 0).
    static void SetColorValue(float &red, float &green, float &blue, float value);
};
