// The smaller levels of every picture a test program turned into a texture,
// kept for the rest of the process. The driver builds a texture's levels by
// drawing, which first compiles its drawing code for the context: in a
// program that makes a context per test, that was a large part of each test's
// set-up. The first texture of a picture gets its levels from the driver;
// later textures of the same bytes get those very bytes uploaded.
#pragma once

#include "core/CGLESTexture.h"

namespace keptmipmaps {

// The CGLESTexture::MipmapSource that GLTest installs for every GL test.
bool fillLevels(int width, int height, const CGLESTextureParams &params, const void *pixels);

// How many textures got kept levels, and how many pictures are kept.
int reuseCount();
int keptCount();

} // namespace keptmipmaps
