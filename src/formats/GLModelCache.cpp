/*
 * Loads KMZ, ZIP and Collada models once per path, keeps them in one process-wide table, and packs
 * or unpacks model files as single binary records. A request passes from getModel to loadModel,
 * which consults the table, parses the file and registers the result; getModelLinePoints and
 * unpackModelPackage end in that same path. Archives are unpacked into fresh ".tmp" folders, and
 * the removal helpers clear such a folder again when a load fails. The table holds raw pointers
 * under no lock of its own, so calls that touch it must not overlap.
 */
#include "formats/GLModelCache.h"

#include "core/CMisc.h"

#include "core/CFileUtil.h"
#include "core/CGLESVertexBuffer.h"
#include "formats/Collada.h"
#include "formats/GLModel.h"
#include "formats/KMZ.h"
#include "formats/ZipArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// The map is allocated on first use and never freed, so it stays usable even while other static
// objects are being destroyed at exit.
std::map<std::string, GLModel *> &modelTable() {
    static auto *table = new std::map<std::string, GLModel *>;
    return *table;
}

// Rises by one for each erased table entry and never falls. Code that keeps model pointers can
// compare an earlier count with the current one to learn that some model has left the table since.
std::atomic<uint64_t> removedModelCount{0};

// Removes the entries of the open folder fd (which it closes); path is only
// used in messages.
void removeEntriesAt(int fd, const std::string &path) {
    // On success the stream takes over fd and closedir closes it; on failure fd is still ours and
    // has to be closed by hand.
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        CMisc::Print("err opendir :  %s\n", path.c_str());
        return;
    }
    // All names are read before anything is deleted, because removing entries during a readdir
    // scan may change what the scan still returns.
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) names.emplace_back(entry->d_name);
    int dirFd = dirfd(dir);
    for (const std::string &name : names) {
        struct stat st;
        // Links are examined themselves, not their targets. A link is neither a folder nor a
        // regular file, so it stays in place, and removing its parent folder then fails with a
        // message.
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string full = path + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            if (name[0] == '.' || name[1] == '.') continue;
            // Opening relative to dirFd with O_NOFOLLOW keeps the descent inside this tree: if the
            // entry turned into a link after the check above, the open fails rather than leading
            // elsewhere.
            int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                CMisc::Print("err opendir :  %s\n", full.c_str());
                continue;
            }
            removeEntriesAt(sub, full);
            // The recursive call has closed sub by now. The folder has to be empty at this point,
            // since AT_REMOVEDIR behaves like rmdir.
            if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
                CMisc::Print("err rmdir : err=%d %s\n", errno, full.c_str());
        } else if (S_ISREG(st.st_mode)) {
            if (unlinkat(dirFd, name.c_str(), 0) != 0) CMisc::Print("err remove : err=%d\n", errno);
        }
    }
    closedir(dir);
}

// The temporary folder's path for name.
std::string temporaryPath(const char *name) {
    std::string path;
    GLModelCache::getTemporaryDirectory(path);
    // Adds the separator only when it is needed, so "/x" and "/x/" both give "/x/a" for the name
    // "a". A null name yields the folder itself with its slash.
    if (path.empty() || path.back() != '/') path += '/';
    return path + (name ? name : "");
}

// A fresh folder "<name>.tmp", or "<name>_<n>.tmp" (n = 2, 3, ...) when that
// exists, in the temporary folder; empty when none can be made.
std::string makeFreshTemporaryFolder(const std::string &name) {
    for (int n = 1; n <= 10000; ++n) {
        std::string candidate = (n == 1 ? name : name + "_" + std::to_string(n)) + ".tmp";
        std::string path = temporaryPath(candidate.c_str());
        // Creating the folder is also the test for its existence, so two callers cannot both
        // obtain the same one. For "a.kmz" the tries are "a.kmz.tmp", "a.kmz_2.tmp" and so on; an
        // error other than EEXIST would repeat for each name and ends the search.
        if (makeFolder(path.c_str()) == 0) return path;
        if (errno != EEXIST) break;
    }
    return std::string();
}

} // namespace

bool GLModelCache::registerModel(const char *path, GLModel *model) {
    if (path == nullptr || model == nullptr) return false;
    // emplace never replaces: a second model for a path already present gives false, and the first
    // one stays.
    return modelTable().emplace(path, model).second;
}

// The table is keyed by path, so finding a model by pointer takes a scan. Only the entry is
// erased; the model itself is not deleted here.
bool GLModelCache::unregisterModel(const GLModel *model) {
    auto &table = modelTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->second == model) {
            table.erase(it);
            removedModelCount.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

uint64_t GLModelCache::getRemovalCount() { return removedModelCount.load(std::memory_order_acquire); }

GLModel *GLModelCache::findModel(const char *path) {
    if (path == nullptr) return nullptr;
    auto &table = modelTable();
    auto it = table.find(path);
    return it == table.end() ? nullptr : it->second;
}

// A cached model is returned as it is; setupVertexBuffer runs only for a model that this call
// loaded.
GLModel *GLModelCache::getModel(const char *path) {
    if (path == nullptr) return nullptr;
    if (GLModel *cached = findModel(path)) return cached;
    GLModel *model = loadModel(path, true);
    if (model != nullptr) model->setupVertexBuffer();
    return model;
}

// A cached model is returned whatever keepVertexMemory says, since the flag only matters when a
// new model is constructed. Null means an unknown extension, a failed parse or a path that could
// not be registered.
GLModel *GLModelCache::loadModel(const char *path, bool keepVertexMemory) {
    if (path == nullptr) return nullptr;
    if (GLModel *cached = findModel(path)) return cached;
    const std::string fileName = CFileUtil::LastPathComponent(path);
    const std::string extension = CFileUtil::PathExtension(fileName.c_str());
    // Until release() at the end the unique_ptr owns the model, so each early return destroys it.
    auto model = std::make_unique<GLModel>(keepVertexMemory);
    if (extension == "kmz" || extension == "zip") {
        // Each load unpacks into a folder of its own; a failed one leaves
        // nothing behind.
        std::string folder = makeFreshTemporaryFolder(fileName);
        if (folder.empty()) return nullptr;
        if (!KMZ::loadModel(path, model.get(), folder.c_str())) {
            removeTempFolder(folder.c_str());
            return nullptr;
        }
        model->setTempFolder(folder.c_str());
    } else if (extension == "dae") {
        if (Collada::loadModel(path, model.get()) == nullptr) return nullptr;
    } else {
        return nullptr;
    }
    if (!registerModel(path, model.get())) return nullptr;
    model->setFilePath(path);
    return model.release(); // the table owns it now
}

void GLModelCache::destroyAllModels() {
    // The pointers are copied out first so that no iterator over the table is live during the
    // deletes; unregisterModel erases from that same map and would invalidate it.
    std::vector<GLModel *> models;
    for (const auto &[path, model] : modelTable()) models.push_back(model);
    for (GLModel *model : models) delete model;
}

void GLModelCache::releaseAllBitmaps() {
    for (const auto &[path, model] : modelTable()) model->releaseBitmaps();
}

const char *GLModelCache::getTemporaryDirectory(std::string &out) { return CFileUtil::GetTemporaryDirectory(out); }

const char *GLModelCache::makeTemporaryFolder(const char *name, std::string &out) {
    // The result of makeFolder is ignored, so a folder that already exists is fine, but the caller
    // is not told of a failure either. The returned pointer belongs to out and is valid only until
    // out changes.
    out = temporaryPath(name);
    makeFolder(out.c_str());
    return out.c_str();
}

// min and max are both input and output. Without a valid box the caller's values stay, except that
// the untouched starting values FLT_MAX and -FLT_MAX become 0, component by component. A null
// model leaves even those alone.
void GLModelCache::getModelMinMax(const GLModel *model, GLModel::Vertexf3 &min, GLModel::Vertexf3 &max) {
    if (model == nullptr) return;
    const GLModel::Box *bounds = model->getBoundingBox();
    if (bounds != nullptr && bounds->isValid()) {
        min = bounds->min;
        max = bounds->max;
    }
    for (float *v : {&min.x, &min.y, &min.z})
        if (*v == FLT_MAX) *v = 0;
    for (float *v : {&max.x, &max.y, &max.z})
        if (*v == -FLT_MAX) *v = 0;
}

namespace {

// Exact comparison without tolerance. Zero and negative zero count as equal, which matters because
// turning the axes can negate a zero.
bool samePoint(const GLModel::Vertexf3 &a, const GLModel::Vertexf3 &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

// Appends to points without clearing it, and puts no separator between the line items. True means
// that the model has line items, not that points were added: without a vertex buffer the result is
// true and points is unchanged.
bool GLModelCache::getModelLinePoints(const char *path, const GLModel::Vertexf3 &targetSize,
                                      std::vector<GLModel::Vertexf3> &points) {
    GLModel *model = path != nullptr ? getModel(path) : nullptr;
    if (model == nullptr) return false;
    const float scale = model->getFitScale(false, targetSize.x, targetSize.y, targetSize.z);
    std::vector<GLModel::Item *> lines;
    model->findLinesItems(lines);
    if (lines.empty()) return false;
    CGLESVertexBuffer *buffer = model->getVertexBuffer();
    if (buffer == nullptr) return true;
    const bool zUp = model->isUpAxisZ();
    // Scales first, then turns a Z-up model to Y-up: at scale 1, (1, 2, 3) becomes (1, 3, -2).
    auto place = [scale, zUp](const float *p) {
        GLModel::Vertexf3 v = GLModel::Vertexf3(p[0], p[1], p[2]).scale(scale);
        return zUp ? GLModel::Vertexf3(v.x, v.z, -v.y) : v;
    };
    for (GLModel::Item *item : lines) {
        int mode = 0;
        int64_t first = 0, count = 0;
        auto *list = static_cast<GLModel::Lines *>(item);
        // The loop below reads vertices two by two as separate segments, which fits GL_LINES
        // alone; items in other modes are skipped.
        if (!buffer->getRangeInfo(list->getRangeName(), &mode, &first, &count) || mode != GL_LINES) continue;
        GLModel::Vertexf3 start, end;
        int segments = 0;
        // Whole pairs only.
        for (int64_t k = first; k + 1 < first + count; k += 2) {
            CGLESVertexBuffer::Vertex a, b;
            if (!buffer->getVertexBufferData(k, &a) || !buffer->getVertexBufferData(k + 1, &b)) break;
            GLModel::Vertexf3 s = place(a.position), e = place(b.position);
            // Segments may be stored in either direction. If only the far end touches the previous
            // segment, the ends are swapped so that s is the shared point. After A-B, the pair C-B
            // is turned into B-C.
            if (segments > 0 && !samePoint(s, start) && !samePoint(s, end) &&
                (samePoint(e, start) || samePoint(e, end)))
                std::swap(s, e);
            // The direction of the first segment is known only once the second arrives, so its
            // points are held back until now. For B-A then B-C, s equals start, so A is added,
            // then B, and C follows below.
            if (segments == 1) {
                points.push_back(samePoint(s, start) ? end : start);
                points.push_back(s);
            }
            if (segments >= 1) points.push_back(e);
            start = s;
            end = e;
            ++segments;
        }
    }
    return true;
}

namespace {

// Writes the most significant byte first: 0x01020304 is stored as 01 02 03 04. The four bytes at
// offset must already exist in out.
void putBigEndian(std::string &out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

uint32_t getBigEndian(const std::string &in, size_t offset) {
    // The cast to unsigned keeps values above 0x7fffffff from turning negative when the caller
    // widens them to 64 bits.
    return static_cast<uint32_t>(CMisc::GetBigEndianInt(in.data() + offset));
}

bool isPackageType(const std::string &type) { return type == "kmz " || type == "zip " || type == "dae "; }

} // namespace

bool GLModelCache::packModelFile(const char *type, const char *path, std::string &package) {
    if (path == nullptr) return false;
    std::string data;
    if (CFileUtil::ReadFileToString(path, data) <= 0) return false;
    const std::string name = CFileUtil::LastPathComponent(path);
    return packModelData(type, name.c_str(), data, package);
}

// Header layout: magic at 0, total size at 4, type at 8, name at 12, header size at 268, data size
// at 272, numbers in big-endian order. The size limit makes the total fit its 32-bit field.
bool GLModelCache::packModelData(const char *type, const char *name, const std::string &data, std::string &package) {
    if (type == nullptr || name == nullptr || *name == '\0' || data.empty() ||
        data.size() > 0xFFFFFFFFull - kPackageHeaderSize)
        return false;
    package.assign(kPackageHeaderSize, '\0');
    std::memcpy(&package[0], "glMF", 4);
    putBigEndian(package, 4, static_cast<uint32_t>(data.size() + kPackageHeaderSize));
    // The type needs all four characters, as in "kmz ". A shorter one leaves a zero byte in the
    // field, and isPackageType then rejects the record on unpacking.
    std::memcpy(&package[8], type, strnlen(type, 4));
    // At most 255 of the field's 256 bytes are filled, so a zero byte always ends the name;
    // unpackModelPackage relies on that.
    std::memcpy(&package[12], name, strnlen(name, 255));
    putBigEndian(package, 268, kPackageHeaderSize);
    putBigEndian(package, 272, static_cast<uint32_t>(data.size()));
    package += data;
    return true;
}

bool GLModelCache::unpackModelPackage(const std::string &package, std::string &type, std::string &name, GLModel *&model,
                                      std::string &path) {
    CMISC_FAIL_IF_MSG(package.size() <= kPackageHeaderSize || package.compare(0, 4, "glMF") != 0,
                      "a model record without its glMF header", false);
    // Held in 64 bits so that their sum cannot wrap: in 32 bits, 0xFFFFFFF0 + 0x20 would give 0x10
    // and pass the check below.
    const uint64_t headerSize = getBigEndian(package, 268), dataSize = getBigEndian(package, 272);
    CMISC_FAIL_IF_MSG(headerSize < kPackageHeaderSize || headerSize + dataSize > package.size(),
                      "a model record whose sizes pass its bytes", false);
    const std::string fileType = package.substr(8, 4);
    const char *nameField = package.data() + 12;
    // A length of 256 means that no zero byte was found within the field, and the record is
    // refused.
    const size_t nameLength = strnlen(nameField, 256);
    CMISC_FAIL_IF_MSG(!isPackageType(fileType) || nameLength == 256, "a model record of an unknown type or name",
                      false);
    // Only the last step of the name, so the file lands in the temporary
    // folder itself and cannot replace anything but a model file there.
    std::string fileName = CFileUtil::LastPathComponent(std::string(nameField, nameLength).c_str());
    const std::string extension = CFileUtil::PathExtension(fileName.c_str());
    CMISC_FAIL_IF_MSG(fileName.empty() || fileName == "." || fileName == ".." ||
                          (extension != "kmz" && extension != "zip" && extension != "dae"),
                      "a model record whose file name is no model file's", false);
    std::string filePath;
    getTemporaryDirectory(filePath);
    filePath += fileName;
    const long written =
        CFileUtil::WriteFile(filePath.c_str(), package.data() + headerSize, static_cast<long>(dataSize));
    if (written != static_cast<long>(dataSize) || !CFileUtil::IsExistFile(filePath.c_str())) return false;
    GLModel *loaded = loadModel(filePath.c_str(), false);
    if (loaded == nullptr) return false;
    // The outputs are set only after everything has succeeded, so a failed call leaves the
    // caller's values as they were. The model stays owned by the table.
    type = fileType;
    name = fileName;
    model = loaded;
    path = filePath;
    return true;
}

// Returns 0, or -1 with errno set, which makeFreshTemporaryFolder reads. Only the last step of the
// path is created, so its parent must exist.
int makeFolder(const char *path) { return mkdir(path, 0775); }

void removeFolderRecursive(const char *path) {
    if (path == nullptr) return;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        CMisc::Print("err opendir :  %s\n", path);
        return;
    }
    // removeEntriesAt closes fd on each of its paths, so it must not be used or closed after this
    // call.
    removeEntriesAt(fd, path);
    if (rmdir(path) != 0) CMisc::Print("err rmdir : err=%d %s\n", errno, path);
}

void removeTempFolder(const char *path) {
    if (path == nullptr) return;
    // The length test comes first so that path + length - 4 cannot point before the string. Any
    // name without the ".tmp" ending given by makeFreshTemporaryFolder is silently left alone.
    size_t length = std::strlen(path);
    if (length < 4 || std::strcmp(path + length - 4, ".tmp") != 0) return;
    // Only a real folder (not a link to one) inside our own temporary folder.
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || !isInsideTemporaryFolder(path)) return;
    removeFolderRecursive(path);
}
