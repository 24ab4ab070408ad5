// Registry of the engine's shader programs: which source files make each shader
// id, building a program the first time its id is asked for, and the current
// shader that the GL state writes its uniforms into.
#pragma once

#include "core/CLiveRegistry.h"
#include "core/GLES2ShaderId.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CGLESShader;
class GLES2Shader;

class GLES2ShaderManager {
public:
    struct ShaderDefinition {
        GLES2ShaderId _shaderId = GLES2ShaderId::kNone;
        std::string _name;
        std::string _vertexFile;
        std::string _fragmentFile;
    };

    virtual ~GLES2ShaderManager();

    static GLES2ShaderManager *getInstance();
    // Deletes the manager with every shader it holds (the facade's teardown).
    static void DestroyInstance();
    // Deletes every shader with its GL program, while the context that made
    // them is current (the facade's teardown); the definitions, the default
    // id and the folders stay, and each shader is built again when asked for.
    static void DeleteAllShaders();

    // Folders and sources.
    static void SetShaderFolderPath(const char *path);
    static std::string GetShaderFolderPath();
    static void SetupShaderCache(const char *cacheFolder);
    static std::string GetShaderCacheFolderPath();
    static std::string MakeShaderPath(const char *fileName, const char *extension);
    static std::string ReadShaderSource(const char *fileName);
    static bool GetCachedShaderPath(const char *fileName, std::string &path);
    static void RemoveShaderCache();
    static std::string ExpandIncludes(const std::string &text);
    static std::string ReplaceWithFiles(const std::string &text, const std::string &placeholder,
                                        const std::vector<std::string> &fileNames);

    // Loading and lookup.
    static GLES2Shader *GetShader(GLES2ShaderId shaderId);
    static bool HasShader(GLES2ShaderId shaderId);
    GLES2Shader *findShader(GLES2ShaderId shaderId);
    bool loadShaders(const std::vector<GLES2ShaderId> &shaderIds);
    bool getShaderDefinition(GLES2ShaderId shaderId, ShaderDefinition &definition) const;
    void getShaderDefinitions(std::vector<ShaderDefinition> &definitions) const;

    // Default and current shader.
    GLES2ShaderId getDefaultShaderId() const { return _defaultShaderId; }
    void setDefaultShaderId(GLES2ShaderId shaderId) { _defaultShaderId = shaderId; }
    static GLES2ShaderId GetDefaultShaderId();
    static void SetDefaultShaderId(GLES2ShaderId shaderId);
    static GLES2Shader *GetDefaultShader();
    static bool HasDefaultShader();

    GLES2Shader *getCurrentShader();
    static GLES2Shader *GetCurrentShader();
    // The current shader as last set, without the liveness check (no lock and
    // no GL query): for the drawing walk, where shaders are not deleted.
    static GLES2Shader *PeekCurrentShader();
    static GLES2ShaderId GetCurrentShaderId();
    void setCurrentShader(CGLESShader *shader);
    static bool SetCurrentShader(CGLESShader *shader);
    static bool SetCurrentShaderId(GLES2ShaderId shaderId);

    // Registration, called by GLES2Shader's constructor and destructor.
    bool registerShader(GLES2Shader *shader);
    bool unregisterShader(GLES2Shader *shader);

    // Registered, with a valid GL program.
    bool isLiveShader(const CGLESShader *shader) const;

    static constexpr const char *IncludeMarker = "APP_INCLUDE_FILE";

private:
    GLES2ShaderManager();
    GLES2Shader *buildShader(GLES2ShaderId shaderId);
    void deleteShaders();
    void addDefinition(GLES2ShaderId shaderId, const char *name, const char *vertexFile, const char *fragmentFile);

    GLES2ShaderId _defaultShaderId = GLES2ShaderId::kGouraud;
    GLES2Shader *_currentShader = nullptr;
    std::map<GLES2ShaderId, ShaderDefinition> _definitions;
    std::map<GLES2ShaderId, GLES2Shader *> _shaders;
    CLiveRegistry<CGLESShader> _liveShaders;
    // Ids whose build failed; they are kept as they are and not built again.
    std::set<GLES2ShaderId> _failedShaderIds;
};
