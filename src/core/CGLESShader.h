// One GLSL program made from a vertex and a fragment source. The sources are
// written for OpenGL ES 2 ("#version 100" and a few marker lines); they are
// rewritten for the implementation at hand before they are compiled.
#pragma once

#include "core/GLES2ShaderId.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CGLESShader;

// A uniform's name whose location is found once per linked program, so that
// code that runs every frame sets the uniform without a lookup by name. Kept
// as a static beside the code that sets it; used on the GL thread only.
class CGLESUniformName {
public:
    explicit constexpr CGLESUniformName(const char *name) : _name(name) {}
    const char *name() const { return _name; }

private:
    friend class CGLESShader;
    const char *_name;
    mutable uint64_t _linkSerial = 0;
    mutable GLint _location = -1;
};

class CGLESShader {
public:
    CGLESShader(GLES2ShaderId shaderId, const char *name);
    virtual ~CGLESShader();

    void releaseProgram();
    GLuint getProgram() const { return _program; }
    GLES2ShaderId getShaderId() const { return _shaderId; }
    const std::string &getName() const { return _name; }
    void getSources(std::string &vertexSource, std::string &fragmentSource) const;

    bool isProgram() const;
    bool isCurrent() const { return _program != 0 && _program == GetCurrentProgram(); }
    bool use();
    static bool UseShader(CGLESShader *shader);
    // The program in use. Every engine switch goes through UseProgram, which
    // remembers it; while the remembered program is trusted (the GL state's
    // draw walk) it is answered without asking GL, otherwise GL is asked, so
    // that a switch made behind the engine's back is still seen.
    static GLuint GetCurrentProgram() {
        return (s_programInUse.trusted > 0 && s_programInUse.known) ? s_programInUse.program : AskCurrentProgram();
    }
    static void UseProgram(GLuint program);
    // Trusted scopes nest: true enters one, false leaves one. Inside one,
    // isProgram does not ask GL either.
    static void SetCurrentProgramTrusted(bool trusted);
    // Forgets the remembered program (a fresh context).
    static void ForgetCurrentProgram();
    // A trusted scope for a whole frame. It forgets the record first (a
    // switch made outside the engine before the frame is not taken for the
    // engine's): the frame makes its program current with UseProgram before
    // it asks which one is.
    class TrustedProgramScope {
    public:
        TrustedProgramScope();
        ~TrustedProgramScope();
        TrustedProgramScope(const TrustedProgramScope &) = delete;
        TrustedProgramScope &operator=(const TrustedProgramScope &) = delete;
    };

    bool compileAndLink(const std::string &vertexSource, const std::string &fragmentSource);
    bool loadProgramFromFiles(const char *vertexPath, const char *fragmentPath);
    // includes maps a placeholder text to the path of the file that replaces it.
    bool loadProgramFromFilesWithIncludes(const char *vertexPath, const char *fragmentPath,
                                          const std::map<std::string, std::string> &includes);

    static std::string readFile(const char *path);
    static void PreprocessSource(std::string &source);
    static void ReplaceAll(std::string &text, const std::string &search, const std::string &replacement);
    static bool validateProgram(GLuint program);

    // Forgets which names were compiled and linked in this process, so that a
    // fresh context can build the same programs again.
    static void ResetCompileTables();

    // Uniform setters by name: nothing is sent unless this program is current;
    // -1 when the program has no such active uniform, else 0.
    int setUniform1i(const char *name, int value);
    int setUniform1iv(const char *name, int count, const int *values);
    int setUniform1f(const char *name, float value);
    int setUniform2f(const char *name, float value0, float value1);
    int setUniform1fv(const char *name, int count, const float *values);
    int setUniform2fv(const char *name, int count, const float *values);
    int setUniform3fv(const char *name, int count, const float *values);
    int setUniform4fv(const char *name, int count, const float *values);
    int setUniformMatrix4fv(const char *name, int count, bool transpose, const float *values);
    // The same through a name whose location this program looked up once.
    int setUniform1i(const CGLESUniformName &name, int value);
    int setUniform1f(const CGLESUniformName &name, float value);
    int setUniform2f(const CGLESUniformName &name, float value0, float value1);
    int setUniform3fv(const CGLESUniformName &name, int count, const float *values);
    int setUniform4fv(const CGLESUniformName &name, int count, const float *values);
    int setUniformMatrix4fv(const CGLESUniformName &name, int count, const float *values);

    GLint getAttribLocation(const char *name) const;
    // From the table made when the program was linked; a name missing from it
    // is asked of GL once and remembered.
    GLint getUniformLocation(const char *name) const;

    void LogError(const char *label, GLint status, const char *text, bool dump) const;

protected:
    enum class UniformKind { Int1, Float1, Float2, Float3, Float4, Matrix4 };

    // The location of an active uniform when this program is current, else -1.
    GLint currentUniformLocation(const char *name) const;
    GLint currentUniformLocation(const CGLESUniformName &name) const;
    GLuint compileStage(GLenum stage, const std::string &source);
    // Sends count values of a kind to a location of this program, which the
    // caller knows to be current, unless the program already holds exactly
    // those values. -1 for a location below 0, missing values or a count
    // below 1, else 0.
    int sendUniform(GLint location, UniformKind kind, int count, const void *values);
    // One 4 x 4 matrix, as sendUniform sends it, for the matrices a draw sends.
    void sendMatrix4(GLint location, const float *values);
    // Called after every successful link, and after the program is released.
    virtual void programChanged() {}

    GLuint _program = 0;
    // Changes with every link and release (program-wide counter; 0: none).
    uint64_t _linkSerial = 0;
    GLES2ShaderId _shaderId = GLES2ShaderId::kMinimum;
    std::string _name;
    std::string _positionAttribute = "a_position";
    std::string _normalAttribute = "a_normal";
    std::string _texcoordAttribute = "a_texcoord";
    std::string _vertexSource;
    std::string _fragmentSource;

private:
    // The program in use on the GL thread, as the engine last switched to it
    // or last asked GL.
    struct ProgramInUse {
        GLuint program;
        bool known;
        // Nested trusted scopes (the GL state's draw walk, a renderer frame).
        int trusted;
    };
    static inline ProgramInUse s_programInUse{0, false, 0};
    // Asks GL and remembers the answer.
    static GLuint AskCurrentProgram();

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    // The last value this program was given at each location, as raw 32-bit
    // words (0 words: not known), so that a value it holds is not sent again.
    // span: the array elements from this location to the end of its array (1
    // for a plain uniform, 0 for a location no active uniform has).
    struct UniformValue {
        uint8_t words = 0;
        uint16_t span = 0;
        uint32_t bits[16];
    };

    void readActiveUniforms();
    void forgetActiveUniforms();
    bool holdsUniform(GLint location, int count, int words, const void *values);
    template <int Words> bool holdsValue(GLint location, const void *values);

    mutable std::unordered_map<std::string, GLint, NameHash, std::equal_to<>> _uniformLocations;
    std::vector<UniformValue> _uniformValues;
};
