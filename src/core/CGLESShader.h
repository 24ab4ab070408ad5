// One GLSL program made from a vertex and a fragment source. The sources are
// written for OpenGL ES 2 ("#version 100" and a few marker lines); they are
// rewritten for the implementation at hand before they are compiled.
#pragma once

#include <epoxy/gl.h>

#include <map>
#include <string>

class CGLESShader {
public:
    CGLESShader(int shaderId, const char *name);
    virtual ~CGLESShader();

    void releaseProgram();
    GLuint getProgram() const { return _program; }
    int getShaderId() const { return _shaderId; }
    const std::string &getName() const { return _name; }
    void getSources(std::string &vertexSource, std::string &fragmentSource) const;

    bool isProgram() const;
    bool isCurrent() const;
    bool use();
    static bool UseShader(CGLESShader *shader);
    static GLuint GetCurrentProgram();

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

    GLint getAttribLocation(const char *name) const;
    GLint getUniformLocation(const char *name) const;

    void LogError(const char *label, GLint status, const char *text, bool dump) const;

protected:
    // The location of an active uniform when this program is current, else -1.
    GLint currentUniformLocation(const char *name) const;
    GLuint compileStage(GLenum stage, const std::string &source);

    GLuint _program = 0;
    int _shaderId = 0;
    std::string _name;
    std::string _positionAttribute = "a_position";
    std::string _normalAttribute = "a_normal";
    std::string _texcoordAttribute = "a_texcoord";
    std::string _vertexSource;
    std::string _fragmentSource;
};
