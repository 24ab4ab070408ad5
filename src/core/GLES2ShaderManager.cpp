/*
 * Keeps one table of shader definitions and builds the programs from it on first request.
 * GetShader looks for a registered shader and otherwise reads the two source files, from the cache
 * folder if they are there, expands their includes and compiles them. Shaders enter and leave the
 * tables through registerShader and unregisterShader, so deleting a shader is also how it is
 * dropped. The shader folder has to be set before the cache is set up or a program is built. A
 * shader that fails to compile stays registered and marked, which stops further attempts until it
 * is deleted.
 */
#include "core/GLES2ShaderManager.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2Shader.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Written under the lock; read without it on the draw path.
std::atomic<GLES2ShaderManager *> s_shaderManagerInstance{nullptr};
// Not recursive: code that runs while it is held must not call a function that takes it again.
std::mutex s_shaderManagerInstanceLock;

// Belongs to the process rather than to the manager, so it survives DestroyInstance, whereas the
// destructor resets the two cache variables below.
std::string s_shaderFolderPath;
std::string s_shaderCacheFolderPath;
bool s_shaderCachePrepared = false;

std::string trimmed(const std::string &text, const char *characters) {
    const size_t first = text.find_first_not_of(characters);
    // Text made up only of trimmed characters ends here; substr with npos as its start would
    // throw. Past this point the search for the last character cannot fail.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string withoutExtension(const std::string &fileName) {
    const size_t dot = fileName.rfind('.');
    // Cuts at the last dot only, so "a.b.fsh" becomes "a.b".
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::string extensionOf(const std::string &fileName) {
    const size_t dot = fileName.rfind('.');
    // The result has no dot and keeps its case: "a.fsh" gives "fsh", "a.FSH" gives "FSH".
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

// The canonical form of an existing path, without a trailing '/'; empty when it cannot be resolved.
std::string canonicalPath(const std::string &path) {
    if (path.empty()) return std::string();
    // With a null buffer realpath allocates the result with malloc, so it is copied into a string
    // and released with free. It returns null for a path that does not exist.
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result = resolved;
    free(resolved);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

} // namespace

// Only records file names; nothing is read or compiled before a shader is requested. It runs while
// getInstance holds the instance lock, so nothing in here may call getInstance.
GLES2ShaderManager::GLES2ShaderManager() {
    addDefinition(GLES2ShaderId::kMinimum, "minimum", "GLES2MinimumShader.vsh", "GLES2MinimumShader.fsh");
    addDefinition(GLES2ShaderId::kGouraud, "Gouraud", "GLES2GouraudShader.vsh", "GLES2GouraudShader.fsh");
    addDefinition(GLES2ShaderId::kPhong, "Phong", "GLES2PhongShader.vsh", "GLES2PhongShader.fsh");
    // The Gouraud program without the work a frame may not need (the same
    // picture): no clip test, and no clip test nor shadow lookup.
    addDefinition(GLES2ShaderId::kGouraudNoClip, "Gouraud without clip planes", "GLES2GouraudShadowShader.vsh",
                  "GLES2GouraudShadowShader.fsh");
    addDefinition(GLES2ShaderId::kGouraudNoShadow, "Gouraud without shadows", "GLES2GouraudLitShader.vsh",
                  "GLES2GouraudLitShader.fsh");
    addDefinition(GLES2ShaderId::kDepthColor, "DepthColor", "GLES2DepthColorShader.vsh", "GLES2DepthColorShader.fsh");
    addDefinition(GLES2ShaderId::kGBuffer, "Gbuffer", "GLES2GBufferShader.vsh", "GLES2GBufferShader.fsh");
    addDefinition(GLES2ShaderId::kDeferredLighting, "Deferred Lighting", "GLES2DeferredLightingShader.vsh",
                  "GLES2DeferredLightingShader.fsh");
    // Shares the vertex file of kMinimum, as kPaint and kCombineTexture do, so a change to that
    // file's outputs must suit four fragment shaders.
    addDefinition(GLES2ShaderId::kDeferredFinal, "Deferred Final", "GLES2MinimumShader.vsh",
                  "GLES2DeferredFinalShader.fsh");
    addDefinition(GLES2ShaderId::kShadowDepth, "Shadowmap", "GLES2ShadowMapShader.vsh", "GLES2ShadowMapShader.fsh");
    addDefinition(GLES2ShaderId::kMultiTextureRGB, "MultiTexture RGB", "GLES2MultiTextureRGBShader.vsh",
                  "GLES2MultiTextureRGBShader.fsh");
    addDefinition(GLES2ShaderId::kVertexTexture, "Vertex Texture Fetch", "GLES2VertexTextureShader.vsh",
                  "GLES2VertexTextureShader.fsh");
    addDefinition(GLES2ShaderId::kVertexTexturePlain, "Vertex Texture Fetch without edit marks",
                  "GLES2VertexTextureShader.vsh", "GLES2VertexTexturePlainShader.fsh");
    addDefinition(GLES2ShaderId::kWaterWave, "Water Surface Wave", "GLES2WaterSurfaceWave.vsh",
                  "GLES2WaterSurfaceWave.fsh");
    addDefinition(GLES2ShaderId::kWaterReflect, "Water Surface Reflect", "GLES2WaterSurfaceReflect.vsh",
                  "GLES2WaterSurfaceReflect.fsh");
    addDefinition(GLES2ShaderId::kFillColor, "Fill Color", "GLES2EffectFillColorShader.vsh",
                  "GLES2EffectFillColorShader.fsh");
    addDefinition(GLES2ShaderId::kPaint, "Paint", "GLES2MinimumShader.vsh", "GLES2EffectPaintShader.fsh");
    addDefinition(GLES2ShaderId::kCombineTexture, "Combine Texture", "GLES2MinimumShader.vsh",
                  "GLES2EffectCombineTextureShader.fsh");
    addDefinition(GLES2ShaderId::kBlur, "Blur", "GLES2EffectBlurShader.vsh", "GLES2EffectBlurShader.fsh");
    addDefinition(GLES2ShaderId::kGlow, "Glow", "GLES2EffectGlowShader.vsh", "GLES2EffectGlowShader.fsh");
    addDefinition(GLES2ShaderId::kSSAO, "SSAO", "GLES2EffectSSAOShader.vsh", "GLES2EffectSSAOShader.fsh");
    addDefinition(GLES2ShaderId::kSSAOBlur, "SSAO blur", "GLES2EffectSSAOBlurShader.vsh",
                  "GLES2EffectSSAOBlurShader.fsh");
    addDefinition(GLES2ShaderId::kDepthOfField, "Depth of field", "GLES2EffectDOFShader.vsh",
                  "GLES2EffectDOFShader.fsh");
    addDefinition(GLES2ShaderId::kDebugView, "Debug2DView", "GLES2DebugViewShader.vsh", "GLES2DebugViewShader.fsh");
}

GLES2ShaderManager::~GLES2ShaderManager() {
    // Must come first, while the instance pointer is still set and the tables still exist, because
    // each deleted shader unregisters itself.
    deleteShaders();
    _definitions.clear();
    // Needs the folder path, so the path is cleared only afterwards.
    RemoveShaderCache();
    s_shaderCacheFolderPath.clear();
    s_shaderCachePrepared = false;
    // Taken only now, after the shaders are gone. DestroyInstance has released the same lock
    // before the delete, which would otherwise deadlock here.
    std::lock_guard<std::mutex> guard(s_shaderManagerInstanceLock);
    if (s_shaderManagerInstance == this) s_shaderManagerInstance = nullptr;
}

GLES2ShaderManager *GLES2ShaderManager::getInstance() {
    if (GLES2ShaderManager *instance = s_shaderManagerInstance.load()) return instance;
    std::lock_guard<std::mutex> guard(s_shaderManagerInstanceLock);
    // Checked again under the lock: two threads may both have seen null above, and the second must
    // find the instance made by the first.
    if (!s_shaderManagerInstance.load()) s_shaderManagerInstance.store(new GLES2ShaderManager());
    return s_shaderManagerInstance.load();
}

void GLES2ShaderManager::DestroyInstance() {
    GLES2ShaderManager *manager = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_shaderManagerInstanceLock);
        manager = s_shaderManagerInstance;
    }
    // The instance stays reachable while its shaders unregister themselves.
    delete manager;
}

void GLES2ShaderManager::deleteShaders() {
    // Shaders unregister themselves while they are deleted, so work on a copy.
    std::set<GLES2Shader *> shaders;
    // The live set can hold shaders that _shaders lacks, since registerShader enters a shader
    // before it refuses a duplicate id. The std::set merges both sources, so a shader found in
    // each is deleted once.
    for (CGLESShader *shader : _liveShaders.snapshot()) {
        shaders.insert(static_cast<GLES2Shader *>(shader));
    }
    for (auto &entry : _shaders) shaders.insert(entry.second);
    for (GLES2Shader *shader : shaders) delete shader;
    _currentShader = nullptr;
    _shaders.clear();
    // Forgetting the failures lets those ids be compiled again at their next request.
    _failedShaderIds.clear();
}

void GLES2ShaderManager::DeleteAllShaders() {
    // Reads the pointer directly, because getInstance would create a manager just to empty it.
    GLES2ShaderManager *manager = s_shaderManagerInstance.load();
    if (manager != nullptr) manager->deleteShaders();
}

void GLES2ShaderManager::addDefinition(GLES2ShaderId shaderId, const char *name, const char *vertexFile,
                                       const char *fragmentFile) {
    // The first definition of an id wins; a later one is ignored.
    if (_definitions.count(shaderId)) return;
    ShaderDefinition definition;
    definition._shaderId = shaderId;
    definition._name = name;
    definition._vertexFile = vertexFile;
    definition._fragmentFile = fragmentFile;
    _definitions[shaderId] = definition;
}

// ---------------------------------------------------------------------------
// Folders and sources

void GLES2ShaderManager::SetShaderFolderPath(const char *path) {
    // A null or nonexistent path leaves the earlier folder in force.
    if (!path || !CFileUtil::IsExistFilePath(path)) return;
    s_shaderFolderPath = path;
}

std::string GLES2ShaderManager::GetShaderFolderPath() { return s_shaderFolderPath; }

std::string GLES2ShaderManager::GetShaderCacheFolderPath() { return s_shaderCacheFolderPath; }

std::string GLES2ShaderManager::MakeShaderPath(const char *fileName, const char *extension) {
    if (s_shaderFolderPath.empty() || !fileName) return std::string();
    std::string path = s_shaderFolderPath;
    // The separator is added only if needed: "/a/shaders" and "/a/shaders/" with "x" and "vsh"
    // both give "/a/shaders/x.vsh". A null extension means that fileName already carries its own.
    if (path.back() != '/') path += '/';
    path += fileName;
    if (extension) {
        path += '.';
        path += extension;
    }
    return path;
}

std::string GLES2ShaderManager::ReadShaderSource(const char *fileName) {
    return CGLESShader::readFile(MakeShaderPath(fileName, nullptr).c_str());
}

bool GLES2ShaderManager::GetCachedShaderPath(const char *fileName, std::string &path) {
    if (s_shaderCacheFolderPath.empty() || !fileName) return false;
    std::string candidate = s_shaderCacheFolderPath;
    if (candidate.back() != '/') candidate += '/';
    candidate += fileName;
    // Tested for each file, so that one absent from the cache makes buildShader fall back to the
    // shader folder. The output path is written only on success.
    if (!CFileUtil::IsExistFilePath(candidate.c_str())) return false;
    path = candidate;
    return true;
}

void GLES2ShaderManager::RemoveShaderCache() {
    if (s_shaderCacheFolderPath.empty()) return;
    // Only a folder that really lies inside our private temporary folder is removed.
    const std::string cache = canonicalPath(s_shaderCacheFolderPath);
    std::string temporaryFolder;
    CFileUtil::GetTemporaryDirectory(temporaryFolder);
    const std::string temporary = canonicalPath(temporaryFolder);
    if (cache.empty() || temporary.empty()) return;
    // The added "/" makes the match end at a folder boundary: with "/tmp/app" as the temporary
    // folder, "/tmp/app2/c" does not match. The length test also rules out the temporary folder
    // itself.
    if (cache.size() <= temporary.size() + 1 || cache.compare(0, temporary.size() + 1, temporary + "/") != 0) {
        return;
    }
    CFileUtil::RemoveFolder(cache.c_str());
}

void GLES2ShaderManager::SetupShaderCache(const char *cacheFolder) {
    CMISC_REPORT_IF(s_shaderFolderPath.empty(), "the shader cache is set up before the shader folder");
    std::string folder;
    if (cacheFolder) {
        folder = cacheFolder;
    } else {
        // Without a folder from the caller, one is made up inside the temporary directory, which
        // is also the only place from which RemoveShaderCache removes anything.
        std::string temporary;
        CFileUtil::GetTemporaryDirectory(temporary);
        if (!temporary.empty()) {
            std::string name;
            CFileUtil::GetTemporaryFileName(name);
            name += "_SHADER_CACHE";
            CFileUtil::MakeDirectoryPath(temporary.c_str(), name.c_str(), folder);
        }
    }
    // The cache is filled once per manager; the destructor resets the flag.
    if (s_shaderCachePrepared) return;
    if (folder.empty() || s_shaderFolderPath.empty() || !CFileUtil::IsExistFilePath(s_shaderFolderPath.c_str())) {
        return;
    }
    if (!CFileUtil::IsExistFilePath(folder.c_str())) CFileUtil::MakeDirectory(folder.c_str());
    // Success of the creation is judged by whether the folder exists now; if it does not, the
    // cache stays unset and sources come from the shader folder.
    if (!CFileUtil::IsExistFilePath(folder.c_str())) return;

    std::vector<std::string> entries;
    CFileUtil::GetDirectoryList(s_shaderFolderPath.c_str(), entries);
    std::string directory = folder;
    if (directory.back() != '/') directory += '/';
    for (const std::string &entry : entries) {
        const std::string extension = extensionOf(entry);
        if (extension != "vsh" && extension != "fsh") continue;
        // Files without "GLES2" in their names are not copied. If a shader includes one, its text
        // is already part of the expanded copy.
        if (entry.find("GLES2") == std::string::npos) continue;
        // Includes are expanded before writing, which is why buildShader uses a cached file as it
        // is.
        const std::string source = ExpandIncludes(ReadShaderSource(entry.c_str()));
        const std::string target = directory + entry;
        CFileUtil::WriteFile(target.c_str(), source.data(), source.size());
    }
    // Set only after the loop, so GetCachedShaderPath does not look into the folder while it is
    // being filled.
    s_shaderCacheFolderPath = directory;
    s_shaderCachePrepared = true;
}

std::string GLES2ShaderManager::ExpandIncludes(const std::string &source) {
    std::string text = source;
    const std::string marker = IncludeMarker;
    size_t position = 0;
    while (true) {
        const size_t at = text.find(marker, position);
        if (at == std::string::npos) break;
        const size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string::npos) break; // a marker on a last line without a newline
        // Skips a marker that directly follows "//"; with a space in between it is still expanded.
        // The test at >= 2 keeps the index from wrapping below zero.
        if (at >= 2 && text[at - 2] == '/' && text[at - 1] == '/') {
            position = lineEnd + 1;
            continue;
        }
        const size_t nameStart = at + marker.size();
        // Blanks go first and quotes second, because the quotes are reached only once the blanks
        // around them are gone. The '\r' covers files with Windows line ends.
        std::string name = trimmed(text.substr(nameStart, lineEnd - nameStart), " \t\v\r\n");
        name = trimmed(name, "\"");
        if (name.empty()) {
            position = lineEnd + 1;
            continue;
        }
        std::string contents;
        // Only plain file names are read, which keeps includes within the shader folder. A refused
        // name leaves contents empty, so the marker and its name vanish from the text.
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
            CMisc::Print("GLES2ShaderManager::ExpandIncludes Error : %s\n", name.c_str());
        } else {
            contents = ReadShaderSource(name.c_str());
        }
        // Replaces up to but not including the newline, so the following line stays separate. With
        // at = 10 and 100 characters inserted, the search goes on at 110, past the insertion; a
        // file that includes itself therefore cannot loop.
        text.replace(at, lineEnd - at, contents);
        // Markers inside the inserted file are not expanded.
        position = at + contents.size();
    }
    return text;
}

std::string GLES2ShaderManager::ReplaceWithFiles(const std::string &text, const std::string &placeholder,
                                                 const std::vector<std::string> &fileNames) {
    std::string joined;
    for (const std::string &fileName : fileNames) {
        joined += ReadShaderSource(fileName.c_str());
        // Keeps the last line of one file from running into the first line of the next when the
        // file has no final newline.
        joined += '\n';
    }
    std::string result = text;
    CGLESShader::ReplaceAll(result, placeholder, joined);
    return result;
}

// ---------------------------------------------------------------------------
// Loading and lookup

bool GLES2ShaderManager::isLiveShader(const CGLESShader *shader) const {
    // Compares the pointer value before anything is read through it, since the shader may already
    // have been deleted. Only a shader in the live set is asked for its program.
    if (!_liveShaders.contains(shader)) return false;
    return shader->isProgram();
}

GLES2Shader *GLES2ShaderManager::findShader(GLES2ShaderId shaderId) {
    auto it = _shaders.find(shaderId);
    if (it == _shaders.end()) return nullptr;
    GLES2Shader *shader = it->second;
    // Must precede the live test: a failed shader has no program, so it would be deleted below and
    // compiled again at every request. GetShader tells this null apart from a missing shader.
    if (_failedShaderIds.count(shaderId)) return nullptr;
    if (!isLiveShader(shader)) {
        // Its program is gone: drop it so that the next request builds it again.
        delete shader;
        return nullptr;
    }
    return shader;
}

// Returns null only for an id without a definition; after a failed compile the caller still gets
// the shader object, without a usable program.
GLES2Shader *GLES2ShaderManager::buildShader(GLES2ShaderId shaderId) {
    auto it = _definitions.find(shaderId);
    if (it == _definitions.end()) return nullptr;
    const ShaderDefinition &definition = it->second;
    std::string sources[2];
    const std::string *files[2] = {&definition._vertexFile, &definition._fragmentFile};
    for (int i = 0; i < 2; ++i) {
        std::string cached;
        if (GetCachedShaderPath(files[i]->c_str(), cached)) {
            sources[i] = CGLESShader::readFile(cached.c_str());
        } else {
            sources[i] = ExpandIncludes(ReadShaderSource(files[i]->c_str()));
        }
    }
    // Named after the fragment file because several definitions share a vertex file. The
    // constructor registers the shader, so the manager can find it and later delete it.
    GLES2Shader *shader = new GLES2Shader(shaderId, withoutExtension(definition._fragmentFile).c_str());
    if (!shader->compileAndLink(sources[0], sources[1])) {
        // Reported once; kept without a program rather than built again at every request.
        _failedShaderIds.insert(shaderId);
    }
    return shader;
}

GLES2Shader *GLES2ShaderManager::GetShader(GLES2ShaderId shaderId) {
    GLES2ShaderManager *manager = getInstance();
    if (GLES2Shader *shader = manager->findShader(shaderId)) return shader;
    auto it = manager->_shaders.find(shaderId);
    // findShader reports a failed shader as null, so it is picked up here instead of being built a
    // second time under the same id.
    if (it != manager->_shaders.end() && manager->_failedShaderIds.count(shaderId)) return it->second;
    return manager->buildShader(shaderId);
}

// Asking can read and compile the shader, as it goes through GetShader.
bool GLES2ShaderManager::HasShader(GLES2ShaderId shaderId) { return GetShader(shaderId) != nullptr; }

bool GLES2ShaderManager::loadShaders(const std::vector<GLES2ShaderId> &shaderIds) {
    if (_currentShader && !isLiveShader(_currentShader)) {
        GLES2Shader *stale = _currentShader;
        // Cleared before the delete, so that the member never refers to a destroyed shader. The
        // live set then tells whether the object still exists and may be deleted.
        _currentShader = nullptr;
        if (_liveShaders.contains(stale)) delete stale;
    }
    RemoveShaderCache();
    // The default program is built even if the list does not name it, since it is the fallback for
    // the current shader below.
    GetDefaultShader();
    for (GLES2ShaderId shaderId : shaderIds) GetShader(shaderId);
    if (!getCurrentShader()) {
        // findShader returns null for a default that failed to compile, so such a shader does not
        // become current and the result can be false.
        GLES2Shader *defaultShader = findShader(_defaultShaderId);
        if (defaultShader) _currentShader = defaultShader;
    }
    return getCurrentShader() != nullptr;
}

bool GLES2ShaderManager::getShaderDefinition(GLES2ShaderId shaderId, ShaderDefinition &definition) const {
    auto it = _definitions.find(shaderId);
    // For an unknown id the caller's definition is left untouched.
    if (it == _definitions.end()) return false;
    definition = it->second;
    return true;
}

void GLES2ShaderManager::getShaderDefinitions(std::vector<ShaderDefinition> &definitions) const {
    definitions.clear();
    for (const auto &entry : _definitions) definitions.push_back(entry.second);
}

// ---------------------------------------------------------------------------
// Default and current shader

GLES2ShaderId GLES2ShaderManager::GetDefaultShaderId() {
    std::lock_guard<std::mutex> guard(s_shaderManagerInstanceLock);
    // Does not create a manager; without one the answer is kNone.
    GLES2ShaderManager *instance = s_shaderManagerInstance.load();
    return instance ? instance->_defaultShaderId : GLES2ShaderId::kNone;
}

void GLES2ShaderManager::SetDefaultShaderId(GLES2ShaderId shaderId) { getInstance()->setDefaultShaderId(shaderId); }

GLES2Shader *GLES2ShaderManager::GetDefaultShader() { return GetShader(getInstance()->_defaultShaderId); }

bool GLES2ShaderManager::HasDefaultShader() { return GetDefaultShader() != nullptr; }

GLES2Shader *GLES2ShaderManager::getCurrentShader() {
    if (_currentShader && !isLiveShader(_currentShader)) {
        GLES2Shader *stale = _currentShader;
        _currentShader = nullptr;
        if (_liveShaders.contains(stale)) delete stale;
    }
    return _currentShader;
}

GLES2Shader *GLES2ShaderManager::GetCurrentShader() { return getInstance()->getCurrentShader(); }

// Unlike GetCurrentShader, neither creates the manager nor checks that the program still exists,
// so it changes nothing and can return a shader whose program is gone.
GLES2Shader *GLES2ShaderManager::PeekCurrentShader() {
    GLES2ShaderManager *instance = s_shaderManagerInstance.load();
    return instance ? instance->_currentShader : nullptr;
}

GLES2ShaderId GLES2ShaderManager::GetCurrentShaderId() {
    GLES2Shader *shader = GetCurrentShader();
    return shader ? shader->getShaderId() : GLES2ShaderId::kNone;
}

void GLES2ShaderManager::setCurrentShader(CGLESShader *shader) {
    // Null, or a shader of another class, clears the current one. A GLES2Shader that is not live
    // is ignored below and the earlier choice stays.
    GLES2Shader *engineShader = dynamic_cast<GLES2Shader *>(shader);
    if (!engineShader) {
        _currentShader = nullptr;
        return;
    }
    if (isLiveShader(engineShader)) _currentShader = engineShader;
}

bool GLES2ShaderManager::SetCurrentShader(CGLESShader *shader) {
    GLES2ShaderManager *manager = getInstance();
    // Null is refused here and leaves the current shader alone, whereas setCurrentShader would
    // clear it.
    if (!shader || !manager->isLiveShader(shader)) return false;
    manager->setCurrentShader(shader);
    return true;
}

bool GLES2ShaderManager::SetCurrentShaderId(GLES2ShaderId shaderId) {
    GLES2ShaderManager *manager = getInstance();
    // Uses findShader rather than GetShader, so nothing is built: an id that has not been loaded,
    // or that failed, returns false and keeps the current shader.
    GLES2Shader *shader = manager->findShader(shaderId);
    if (!shader) return false;
    manager->setCurrentShader(shader);
    return true;
}

// ---------------------------------------------------------------------------
// Registration

bool GLES2ShaderManager::registerShader(GLES2Shader *shader) {
    if (!shader) return false;
    // Entered before the duplicate check, so that deleteShaders also reaches a shader whose id was
    // already taken.
    _liveShaders.enter(shader);
    const GLES2ShaderId shaderId = shader->getShaderId();
    if (_shaders.count(shaderId)) {
        CMisc::Print("GLES2ShaderManager::registerShader Error\n");
        return false;
    }
    _shaders[shaderId] = shader;
    return true;
}

bool GLES2ShaderManager::unregisterShader(GLES2Shader *shader) {
    if (!shader) return false;
    // Cleared before the lookup, whatever its outcome, because the shader is about to disappear.
    if (_currentShader == shader) _currentShader = nullptr;
    bool result = false;
    auto it = _shaders.find(shader->getShaderId());
    // The pointer is compared as well as the id: a refused duplicate must not remove the entry of
    // the shader that holds the id.
    if (it != _shaders.end() && it->second == shader) {
        _shaders.erase(it);
        // Without this a new shader under the same id would still count as failed and findShader
        // would keep hiding it.
        _failedShaderIds.erase(shader->getShaderId());
        result = true;
    } else {
        CMisc::Print("GLES2ShaderManager::unregisterShader Error\n");
    }
    _liveShaders.remove(shader);
    return result;
}
