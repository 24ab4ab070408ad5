#include "core/CGLESShader.h"

#include "core/CMisc.h"
#include "core/GLES2Capability.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Shader sources are small text files; anything larger is refused.
constexpr long long kMaxShaderSourceBytes = 4ll * 1024 * 1024;

struct BuildTables {
    std::mutex lock;
    std::map<std::string, bool> compiled; // stage key -> compile succeeded
    std::map<std::string, bool> linked;   // shader name -> linked
};

BuildTables &buildTables() {
    static BuildTables t;
    return t;
}

const char *stageSuffix(GLenum stage) {
    return stage == GL_VERTEX_SHADER ? "_GL_VERTEX_SHADER" : "_GL_FRAGMENT_SHADER";
}

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    GLsizei written = 0;
    if (isProgram) {
        glGetProgramInfoLog(object, length, &written, buffer.data());
    } else {
        glGetShaderInfoLog(object, length, &written, buffer.data());
    }
    if (written < 0) written = 0;
    return std::string(buffer.data(), static_cast<size_t>(written));
}

} // namespace

CGLESShader::CGLESShader(int shaderId, const char *name) : _shaderId(shaderId), _name(name ? name : "") {}

CGLESShader::~CGLESShader() { releaseProgram(); }

void CGLESShader::releaseProgram() {
    if (_program != 0) {
        // A program deleted behind our back is not deleted twice.
        if (glIsProgram(_program) == GL_TRUE) glDeleteProgram(_program);
        _program = 0;
    }
}

void CGLESShader::getSources(std::string &vertexSource, std::string &fragmentSource) const {
    vertexSource = _vertexSource;
    fragmentSource = _fragmentSource;
}

bool CGLESShader::isProgram() const { return _program != 0 && glIsProgram(_program) == GL_TRUE; }

bool CGLESShader::isCurrent() const { return _program != 0 && _program == GetCurrentProgram(); }

bool CGLESShader::use() {
    if (_program == 0 || isCurrent()) return false;
    glUseProgram(_program);
    return true;
}

bool CGLESShader::UseShader(CGLESShader *shader) { return shader ? shader->use() : false; }

GLuint CGLESShader::GetCurrentProgram() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return static_cast<GLuint>(program);
}

std::string CGLESShader::readFile(const char *path) {
    if (!path) {
        CMisc::Print("CGLESShader::readFile Error : %s\n", "(null)");
        return std::string();
    }
    FILE *file = fopen(path, "r");
    struct stat info {};
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<long long>(info.st_size) > kMaxShaderSourceBytes) {
        if (file) fclose(file);
        CMisc::Print("CGLESShader::readFile Error : %s\n", path);
        return std::string();
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t count = text.empty() ? 0 : fread(text.data(), 1, text.size(), file);
    fclose(file);
    text.resize(count);
    return text;
}

void CGLESShader::ReplaceAll(std::string &text, const std::string &search, const std::string &replacement) {
    if (search.empty()) {
        text.insert(0, replacement);
        return;
    }
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

void CGLESShader::PreprocessSource(std::string &source) {
    const float glslVersion = GLES2Capability::GetGLSLVersion();
    const char *versionLine = "#version 120";
    if (glslVersion >= 4.0f) {
        versionLine = "#version 400";
    } else if (glslVersion >= 3.0f) {
        versionLine = "#version 130";
    }
    const std::string renderer = GLES2Capability::GetRenderer();

    ReplaceAll(source, "#define APP_OPENGL_VERSION  2", "#define APP_OPENGL_VERSION  3");
    ReplaceAll(source, "#version 100", versionLine);
    ReplaceAll(source, "#define DEVICE_DESKTOP      0", "#define DEVICE_DESKTOP      1");
    ReplaceAll(source, "#define ANDROID_DEVICE   1", "#define ANDROID_DEVICE   0");
    if (renderer.find("Adreno") != std::string::npos) {
        ReplaceAll(source, "#define DEVICE_RENDERER_Adreno  0", "#define DEVICE_RENDERER_Adreno  1");
    }
}

void CGLESShader::ResetCompileTables() {
    BuildTables &t = buildTables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.compiled.clear();
    t.linked.clear();
}

GLuint CGLESShader::compileStage(GLenum stage, const std::string &source) {
    const std::string key = _name + stageSuffix(stage);
    {
        BuildTables &t = buildTables();
        std::lock_guard<std::mutex> guard(t.lock);
        if (t.compiled.count(key)) return 0;
    }
    GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        BuildTables &t = buildTables();
        std::lock_guard<std::mutex> guard(t.lock);
        t.compiled[key] = false;
        return 0;
    }
    const GLchar *text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    const bool ok = status == GL_TRUE;
    if (!ok) {
        const std::string log = infoLog(shader, false);
        const bool vertex = stage == GL_VERTEX_SHADER;
        LogError(vertex ? "GL_VERTEX_SHADER glCompileShader Error" : "GL_FRAGMENT_SHADER glCompileShader Error", status,
                 log.c_str(), false);
        LogError(vertex ? "vsh:" : "fsh:", status, source.c_str(), true);
        glDeleteShader(shader);
        shader = 0;
    }
    BuildTables &t = buildTables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.compiled[key] = ok;
    return shader;
}

bool CGLESShader::compileAndLink(const std::string &vertexSource, const std::string &fragmentSource) {
    _vertexSource = vertexSource;
    _fragmentSource = fragmentSource;
    PreprocessSource(_vertexSource);
    PreprocessSource(_fragmentSource);

    releaseProgram();

    GLuint vertexShader = compileStage(GL_VERTEX_SHADER, _vertexSource);
    GLuint fragmentShader = compileStage(GL_FRAGMENT_SHADER, _fragmentSource);

    if (vertexShader != 0 && fragmentShader != 0) {
        bool alreadyLinked = false;
        {
            BuildTables &t = buildTables();
            std::lock_guard<std::mutex> guard(t.lock);
            alreadyLinked = t.linked.count(_name) != 0;
        }
        if (!alreadyLinked) {
            GLuint program = glCreateProgram();
            if (program != 0) {
                glAttachShader(program, vertexShader);
                glAttachShader(program, fragmentShader);
                glBindAttribLocation(program, 0, _positionAttribute.c_str());
                glBindAttribLocation(program, 1, _normalAttribute.c_str());
                glBindAttribLocation(program, 2, _texcoordAttribute.c_str());
                glLinkProgram(program);
                GLint status = GL_FALSE;
                glGetProgramiv(program, GL_LINK_STATUS, &status);
                if (status == GL_TRUE) {
                    BuildTables &t = buildTables();
                    std::lock_guard<std::mutex> guard(t.lock);
                    t.linked[_name] = true;
                    _program = program;
                } else {
                    const std::string log = infoLog(program, true);
                    if (!log.empty()) LogError("glLinkProgram Error", status, log.c_str(), false);
                    glDeleteProgram(program);
                }
            }
        }
    }
    if (vertexShader != 0) glDeleteShader(vertexShader);
    if (fragmentShader != 0) glDeleteShader(fragmentShader);
    return _program != 0;
}

bool CGLESShader::loadProgramFromFiles(const char *vertexPath, const char *fragmentPath) {
    return loadProgramFromFilesWithIncludes(vertexPath, fragmentPath, {});
}

bool CGLESShader::loadProgramFromFilesWithIncludes(const char *vertexPath, const char *fragmentPath,
                                                   const std::map<std::string, std::string> &includes) {
    if (!vertexPath || !fragmentPath) return false;
    std::string vertexSource = readFile(vertexPath);
    std::string fragmentSource = readFile(fragmentPath);
    if (vertexSource.empty() || fragmentSource.empty()) return false;
    if (_name.empty()) {
        std::string last = vertexPath;
        size_t slash = last.rfind('/');
        if (slash != std::string::npos) last = last.substr(slash + 1);
        size_t dot = last.rfind('.');
        if (dot != std::string::npos) last = last.substr(0, dot);
        _name = last;
    }
    for (const auto &[placeholder, path] : includes) {
        const std::string text = readFile(path.c_str());
        if (text.empty()) continue;
        ReplaceAll(vertexSource, placeholder, text);
        ReplaceAll(fragmentSource, placeholder, text);
    }
    return compileAndLink(vertexSource, fragmentSource);
}

bool CGLESShader::validateProgram(GLuint program) {
    glValidateProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
    if (status == GL_TRUE) return true;
    char log[1025] = {0};
    GLsizei written = 0;
    glGetProgramInfoLog(program, 1024, &written, log);
    CMisc::Print("Program validate Error : %s\n", log);
    return false;
}

GLint CGLESShader::currentUniformLocation(const char *name) const {
    if (!name || !isCurrent()) return -1;
    return glGetUniformLocation(_program, name);
}

int CGLESShader::setUniform1i(const char *name, int value) {
    GLint location = currentUniformLocation(name);
    if (location < 0) return -1;
    glUniform1i(location, value);
    return 0;
}

int CGLESShader::setUniform1iv(const char *name, int count, const int *values) {
    GLint location = currentUniformLocation(name);
    if (location < 0 || !values || count <= 0) return -1;
    glUniform1iv(location, count, values);
    return 0;
}

int CGLESShader::setUniform1f(const char *name, float value) {
    GLint location = currentUniformLocation(name);
    if (location < 0) return -1;
    glUniform1f(location, value);
    return 0;
}

int CGLESShader::setUniform2f(const char *name, float value0, float value1) {
    GLint location = currentUniformLocation(name);
    if (location < 0) return -1;
    glUniform2f(location, value0, value1);
    return 0;
}

int CGLESShader::setUniform1fv(const char *name, int count, const float *values) {
    GLint location = currentUniformLocation(name);
    if (location < 0 || !values || count <= 0) return -1;
    glUniform1fv(location, count, values);
    return 0;
}

int CGLESShader::setUniform2fv(const char *name, int count, const float *values) {
    GLint location = currentUniformLocation(name);
    if (location < 0 || !values || count <= 0) return -1;
    glUniform2fv(location, count, values);
    return 0;
}

int CGLESShader::setUniform3fv(const char *name, int count, const float *values) {
    GLint location = currentUniformLocation(name);
    if (location < 0 || !values || count <= 0) return -1;
    glUniform3fv(location, count, values);
    return 0;
}

int CGLESShader::setUniform4fv(const char *name, int count, const float *values) {
    GLint location = currentUniformLocation(name);
    if (location < 0 || !values || count <= 0) return -1;
    glUniform4fv(location, count, values);
    return 0;
}

int CGLESShader::setUniformMatrix4fv(const char *name, int count, bool transpose, const float *values) {
    GLint location = currentUniformLocation(name);
    if (location < 0 || !values || count <= 0) return -1;
    glUniformMatrix4fv(location, count, transpose ? GL_TRUE : GL_FALSE, values);
    return 0;
}

GLint CGLESShader::getAttribLocation(const char *name) const {
    if (_program == 0 || !name) return -1;
    return glGetAttribLocation(_program, name);
}

GLint CGLESShader::getUniformLocation(const char *name) const {
    if (_program == 0 || !name) return -1;
    return glGetUniformLocation(_program, name);
}

void CGLESShader::LogError(const char *label, GLint status, const char *text, bool dump) const {
    const char *safeLabel = label ? label : "";
    CMisc::Print("==CGLESShader File name:%s\n", _name.c_str());
    if (!dump) {
        const char *shown = text ? text : "NULL";
        CMisc::Print("==&&&& %s:(0x%x):%s\n", safeLabel, static_cast<unsigned>(status), shown);
        CMisc::Print("==&&&& %s\n", shown);
        return;
    }
    CMisc::Print("==#### %s:(0x%x):\n", safeLabel, static_cast<unsigned>(status));
    if (!text) return;
    const std::string all = text;
    size_t start = 0;
    int lineNumber = 0;
    size_t charactersBefore = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) break; // a last line without a newline is not printed
        const std::string line = all.substr(start, end - start);
        CMisc::Print("==[%d:%d]%s\n", lineNumber, static_cast<int>(charactersBefore), line.c_str());
        charactersBefore += line.size();
        ++lineNumber;
        start = end + 1;
    }
    CMisc::Print("\n");
}
