// What the texture node's files share: the water's tables and programs, and a
// texture kept by its registry name. Only GameAppTextureNode*.cpp and
// GameAppTextureSurfaces.cpp include it.
#pragma once

#include "game/base/GameAppResourseManager.h"

#include "core/CFileUtil.h"
#include "core/CGLESKeptTexture.h"

#include <string>

namespace GameAppTextureNode {

inline const char *const kWaterTextures[] = {"water_texture/water_texture_00.png", "water_texture/water_texture_01.png",
                                             "water_texture/water_texture_02.png"};
inline const char *const kWaterNormalMap = "water_texture/water_normalmap_00.png";
inline const char *const kWaterDudvMap = "water_texture/water_dudvmap_00.png";
inline constexpr int kWaterCount = 3;

inline constexpr int kReflectFrameBuffer = 10;

inline bool fileExists(const std::string &path) { return !path.empty() && CFileUtil::IsExistFile(path.c_str()); }

// A texture found once by its registry name and kept while it lives, so that
// drawing looks nothing up by name after the first frame.
struct KeptTexture {
    CGLESKeptTexture kept;
    std::string path;

    // Loads (on first use) the texture of a resource name; null when the file
    // is missing or unreadable.
    CGLESTexture *get(const char *name, int maxSize) {
        if (CGLESTexture *texture = kept.kept()) {
            return texture;
        }
        GameAppResourseManager::getTextureFilePath(name, path);
        if (!fileExists(path)) {
            return nullptr;
        }
        kept.forget();
        return kept.find(path, maxSize);
    }
};

} // namespace GameAppTextureNode
