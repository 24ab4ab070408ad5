// GLModelCache - the program-wide table of loaded models, one per file path
// (the cache owns them), and the file functions that look after the folders
// packages are unpacked into.
#pragma once

#include "formats/GLModel.h"

#include <cstdint>

#include <string>
#include <vector>

class GLModelCache {
public:
    // False when either is null or the path is taken; else adds the entry.
    static bool registerModel(const char *path, GLModel *model);
    // Removes the first entry of this model; false when there is none.
    static bool unregisterModel(const GLModel *model);
    static GLModel *findModel(const char *path);
    // How many models have left the table so far: a caller that keeps a model
    // pointer may trust it while this count has not changed.
    static uint64_t getRemovalCount();
    // The cached model of the path, else the model read from it with its
    // vertex buffer made (GL thread); null when it cannot be read.
    static GLModel *getModel(const char *path);
    // Reads the model by the file name's extension ("dae", "kmz" or "zip",
    // compared exactly) and caches it; a cached path is not read again.
    static GLModel *loadModel(const char *path, bool keepVertexMemory);
    // Deletes every cached model (each leaves the table as it goes).
    static void destroyAllModels();
    static void releaseAllBitmaps();
    // The process's temporary folder (ending with '/').
    static const char *getTemporaryDirectory(std::string &out);
    // The temporary folder's path for name, made with makeFolder.
    static const char *makeTemporaryFolder(const char *name, std::string &out);

    // The corners of the model's bounds (the values given are kept when it
    // has none); a component left at +FLT_MAX in min or -FLT_MAX in max
    // becomes 0.
    static void getModelMinMax(const GLModel *model, GLModel::Vertexf3 &min, GLModel::Vertexf3 &max);
    // One polyline of the model's line lists, scaled to fit the target size
    // (Z-up models turned Y-up); false without a model or line lists.
    static bool getModelLinePoints(const char *path, const GLModel::Vertexf3 &targetSize,
                                   std::vector<GLModel::Vertexf3> &points);

    // The "glMF" package: a 300-byte big-endian header (magic, total size,
    // type "kmz ", "zip " or "dae ", file name, header size, data size), then
    // the file's bytes.
    static constexpr uint32_t kPackageHeaderSize = 300;
    static bool packModelFile(const char *type, const char *path, std::string &package);
    static bool packModelData(const char *type, const char *name, const std::string &data, std::string &package);
    // Writes the package's file into the temporary folder under the last
    // component of its name (which needs the extension "kmz", "zip" or
    // "dae") and loads it; false for a package whose header does not hold.
    static bool unpackModelPackage(const std::string &package, std::string &type, std::string &name, GLModel *&model,
                                   std::string &path);
};

// mkdir with mode 0775; the system call's result.
int makeFolder(const char *path);
// Removes a folder with its regular files and its sub-folders, except
// folders whose first or second character is '.'; links and other entries
// are left, and no link is ever followed.
void removeFolderRecursive(const char *path);
// removeFolderRecursive for a folder whose name ends with ".tmp" and that
// lies inside the process's temporary folder; nothing for any other path.
void removeTempFolder(const char *path);
