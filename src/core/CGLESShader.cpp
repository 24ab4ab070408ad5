/*
 * Builds a GL program from two shader sources and sends it uniform values, skipping those it
 * already holds. Sources are read, filled with their includes, adapted to the GLSL version,
 * compiled and linked; a successful link then fills the uniform tables. Setters that take a name
 * act only while the program is current: they find the location, compare with the kept value and
 * call GL on a difference. The record of the program in use is shared by all shaders. Compile and
 * link results are kept under a lock by shader name, so a name is not built again until
 * ResetCompileTables.
 */
#include "core/CGLESShader.h"

#include "core/CMisc.h"
#include "core/GLES2Capability.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Link serials: program-wide, never 0, never reused.
uint64_t nextLinkSerial() {
    // Relaxed ordering is enough, as only uniqueness matters. The first caller gets 1, which
    // leaves 0 free to mean that nothing is linked.
    static std::atomic<uint64_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

namespace {

// Shader sources are small text files; anything larger is refused.
constexpr long long kMaxShaderSourceBytes = 4ll * 1024 * 1024;

// Results of earlier build attempts. The presence of a key is what blocks another attempt, not its
// value: a failed compile is entered as false and blocks just as a successful one does. The linked
// table gets an entry on success alone.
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
    // The length GL reports includes the terminating null while the written count does not, so the
    // string is cut to the written count.
    return std::string(buffer.data(), static_cast<size_t>(written));
}

} // namespace

// A null name becomes an empty one, which loading from files later replaces with a name taken from
// the vertex path.
CGLESShader::CGLESShader(GLES2ShaderId shaderId, const char *name) : _shaderId(shaderId), _name(name ? name : "") {}

// Deletes the GL program if there is one, so a shader that was built must be destroyed while its
// GL context is current.
CGLESShader::~CGLESShader() { releaseProgram(); }

// Does nothing when no program is held, so repeated calls are harmless. Zeroing the serial makes
// locations cached in CGLESUniformName objects unusable for this shader, and the uniform tables go
// with the program they describe. programChanged comes last, when all of that is already cleared.
void CGLESShader::releaseProgram() {
    if (_program != 0) {
        // A deleted program may stay in use until the next switch, and its
        // name may come back for a new program: stop trusting the record.
        if (s_programInUse.program == _program) ForgetCurrentProgram();
        // A program deleted behind our back is not deleted twice.
        if (glIsProgram(_program) == GL_TRUE) glDeleteProgram(_program);
        _program = 0;
        _linkSerial = 0;
        forgetActiveUniforms();
        programChanged();
    }
}

void CGLESShader::getSources(std::string &vertexSource, std::string &fragmentSource) const {
    vertexSource = _vertexSource;
    fragmentSource = _fragmentSource;
}

bool CGLESShader::isProgram() const {
    if (_program == 0) return false;
    // Inside a trusted scope programs are made and deleted by the engine
    // alone: GL is not asked at every program lookup of a frame.
    if (s_programInUse.trusted > 0) return true;
    return glIsProgram(_program) == GL_TRUE;
}

// False means that no switch was made: either there is no program or it is already current. It
// does not by itself signal an error.
bool CGLESShader::use() {
    if (_program == 0 || isCurrent()) return false;
    UseProgram(_program);
    return true;
}

bool CGLESShader::UseShader(CGLESShader *shader) { return shader ? shader->use() : false; }

// Costs a GL query, but brings the shared record back in step after a program switch made outside
// UseProgram.
GLuint CGLESShader::AskCurrentProgram() {
    ProgramInUse &inUse = s_programInUse;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    inUse.program = static_cast<GLuint>(program);
    inUse.known = true;
    return inUse.program;
}

void CGLESShader::UseProgram(GLuint program) {
    glUseProgram(program);
    ProgramInUse &inUse = s_programInUse;
    inUse.program = program;
    inUse.known = true;
}

// A counter instead of a flag lets scopes nest: after two calls with true and one with false the
// record is still trusted. Surplus calls with false stop at 0.
void CGLESShader::SetCurrentProgramTrusted(bool trusted) {
    ProgramInUse &inUse = s_programInUse;
    if (trusted) {
        ++inUse.trusted;
    } else if (inUse.trusted > 0) {
        --inUse.trusted;
    }
}

CGLESShader::TrustedProgramScope::TrustedProgramScope() {
    // The record is dropped before trust begins, because a program switch made by outside code
    // before the scope could have left it stale.
    ForgetCurrentProgram();
    SetCurrentProgramTrusted(true);
}

CGLESShader::TrustedProgramScope::~TrustedProgramScope() { SetCurrentProgramTrusted(false); }

void CGLESShader::ForgetCurrentProgram() {
    ProgramInUse &inUse = s_programInUse;
    inUse.program = 0;
    inUse.known = false;
}

std::string CGLESShader::readFile(const char *path) {
    if (!path) {
        CMisc::Print("CGLESShader::readFile Error : %s\n", "(null)");
        return std::string();
    }
    FILE *file = fopen(path, "r");
    struct stat info {};
    // Type and size are taken from the open file, so they describe the very file that is read even
    // if the path is replaced meanwhile. A missing file, a directory or a file above 4194304 bytes
    // gives an empty string, the same result as an empty file, and callers treat them alike.
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<long long>(info.st_size) > kMaxShaderSourceBytes) {
        if (file) fclose(file);
        CMisc::Print("CGLESShader::readFile Error : %s\n", path);
        return std::string();
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t count = text.empty() ? 0 : fread(text.data(), 1, text.size(), file);
    fclose(file);
    // A short read leaves fewer bytes than the file size promised; the unread tail of null
    // characters is cut off.
    text.resize(count);
    return text;
}

void CGLESShader::ReplaceAll(std::string &text, const std::string &search, const std::string &replacement) {
    // An empty search string matches at every position, so the loop below would never end; the
    // replacement is put in front once instead.
    if (search.empty()) {
        text.insert(0, replacement);
        return;
    }
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        // The search goes on behind the inserted text, so a replacement that contains the search
        // string cannot loop: replacing "a" by "aa" turns "aba" into "aabaa".
        pos += replacement.size();
    }
}

// Adapts a source by plain text replacement. The match is exact, down to the run of spaces inside
// each define, so a line spelled differently passes through unchanged. For the version line, a
// GLSL version of 4.1 gives "#version 400", 3.3 gives "#version 130" and 1.2 gives "#version 120".
// It runs after the includes are filled in, so included text is adapted too.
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

// Lets names that were already tried be compiled and linked again. Programs held by existing
// shader objects are not touched; only the shared record of the current one is dropped.
void CGLESShader::ResetCompileTables() {
    ForgetCurrentProgram();
    BuildTables &t = buildTables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.compiled.clear();
    t.linked.clear();
}

// Compiles one stage and returns its shader object, or 0 when it fails or when this name and stage
// were tried before. The caller owns the object and has to delete it. The lock covers only the
// table accesses, not the GL calls between them.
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

// Stores the adapted sources, drops the old program and builds a new one. The old program is gone
// even when the build fails, which leaves _program at 0 and returns false. A name already in the
// tables also gives false, since compileStage then returns 0 for both stages.
bool CGLESShader::compileAndLink(const std::string &vertexSource, const std::string &fragmentSource) {
    _vertexSource = vertexSource;
    _fragmentSource = fragmentSource;
    PreprocessSource(_vertexSource);
    PreprocessSource(_fragmentSource);

    releaseProgram();

    GLuint vertexShader = compileStage(GL_VERTEX_SHADER, _vertexSource);
    // Compiled even when the vertex stage failed, so that one run logs the errors of both stages.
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
                // Attribute slots take effect at link time, so they are bound before
                // glLinkProgram. Position, normal and texture coordinate get 0, 1 and 2 in each
                // program built here, so vertex arrays set up for these slots fit them all.
                glBindAttribLocation(program, 0, _positionAttribute.c_str());
                glBindAttribLocation(program, 1, _normalAttribute.c_str());
                glBindAttribLocation(program, 2, _texcoordAttribute.c_str());
                glLinkProgram(program);
                GLint status = GL_FALSE;
                glGetProgramiv(program, GL_LINK_STATUS, &status);
                if (status == GL_TRUE) {
                    {
                        BuildTables &t = buildTables();
                        std::lock_guard<std::mutex> guard(t.lock);
                        t.linked[_name] = true;
                    }
                    // Has to be set before readActiveUniforms, which queries _program.
                    // programChanged follows last, when the serial and the tables belong to the
                    // new program.
                    _program = program;
                    _linkSerial = nextLinkSerial();
                    readActiveUniforms();
                    programChanged();
                } else {
                    const std::string log = infoLog(program, true);
                    if (!log.empty()) LogError("glLinkProgram Error", status, log.c_str(), false);
                    glDeleteProgram(program);
                }
            }
        }
    }
    // GL only marks a stage that is still attached and frees it along with the program; an
    // unattached one goes at once. The linked program therefore keeps working, and a failed build
    // leaves no stage behind.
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
    // An unnamed shader is named after its vertex file, without directory and last extension:
    // "shaders/blur.vsh" gives "blur". This must happen before compileAndLink, because the name is
    // the key of the build tables.
    if (_name.empty()) {
        std::string last = vertexPath;
        size_t slash = last.rfind('/');
        if (slash != std::string::npos) last = last.substr(slash + 1);
        size_t dot = last.rfind('.');
        if (dot != std::string::npos) last = last.substr(0, dot);
        _name = last;
    }
    // Placeholders are replaced in sorted order, so text inserted for an earlier one may contain a
    // later one and have it filled, but not the reverse. An include that is empty or cannot be
    // read leaves its placeholder in the source.
    for (const auto &[placeholder, path] : includes) {
        const std::string text = readFile(path.c_str());
        if (text.empty()) continue;
        ReplaceAll(vertexSource, placeholder, text);
        ReplaceAll(fragmentSource, placeholder, text);
    }
    return compileAndLink(vertexSource, fragmentSource);
}

bool CGLESShader::validateProgram(GLuint program) {
    // Validation judges the program against the GL state of this moment, so the result tells
    // something about a draw only when textures and uniforms are already set for it. The log is
    // cut at 1023 characters.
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
    // The glUniform calls write to whatever program is in use. Giving -1 while another one is
    // current makes the setters stop before they overwrite a uniform of that other program.
    if (!name || !isCurrent()) return -1;
    return getUniformLocation(name);
}

GLint CGLESShader::currentUniformLocation(const CGLESUniformName &name) const {
    if (_linkSerial == 0 || !isCurrent()) return -1;
    // The cached location belongs to one link of one shader. After a relink, or when the same name
    // object is used with another shader, the serials differ and the location is looked up again;
    // as serials are not reused, an old one cannot match by chance.
    if (name._linkSerial != _linkSerial) {
        name._location = getUniformLocation(name._name);
        name._linkSerial = _linkSerial;
    }
    return name._location;
}

// ---------------------------------------------------------------------------
// Uniform table and last values

void CGLESShader::readActiveUniforms() {
    // Fills the map from name to location and, when the locations allow it, one slot per location
    // for the value last sent.
    forgetActiveUniforms();
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    if (count <= 0 || maxLength <= 0) return;
    std::vector<char> buffer(static_cast<size_t>(maxLength) + 1, '\0');
    struct Element {
        GLint location;
        GLint span;
    };
    std::vector<Element> elements;
    bool consecutive = true;
    auto enter = [&](const std::string &name, GLint span) {
        const GLint location = glGetUniformLocation(_program, name.c_str());
        _uniformLocations[name] = location;
        if (location >= 0) elements.push_back({location, span});
        return location;
    };
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(_program, static_cast<GLuint>(i), maxLength, &length, &size, &type, buffer.data());
        if (length <= 0) continue;
        const std::string name(buffer.data(), static_cast<size_t>(length));
        const bool array = name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0;
        if (!array) {
            enter(name, 1);
            continue;
        }
        // An array answers to its bare name and to each element's name; the
        // last-value copy relies on the elements' locations following each other.
        const std::string base = name.substr(0, name.size() - 3);
        // The span counts the elements from a location to the end of the array. An array of 4 at
        // location 7 is entered at 7, 8, 9 and 10 with spans 4, 3, 2 and 1, so a write starting at
        // the third element is limited to 2 values.
        const GLint first = enter(name, size);
        _uniformLocations[base] = first;
        for (GLint element = 1; element < size; ++element) {
            const GLint location = enter(base + "[" + std::to_string(element) + "]", size - element);
            if (first >= 0 && location >= 0 && location != first + element) consecutive = false;
        }
    }
    constexpr GLint kMaxKeptLocations = 4096;
    GLint maxLocation = -1;
    for (const Element &element : elements) maxLocation = std::max(maxLocation, element.location);
    // Returning here leaves the slots empty, which turns off the skipping of repeated values:
    // uniforms still work, but each one is sent every time. The limit keeps a high location number
    // from allocating a huge table.
    if (!consecutive || maxLocation < 0 || maxLocation >= kMaxKeptLocations) return;
    _uniformValues.assign(static_cast<size_t>(maxLocation) + 1, UniformValue{});
    for (const Element &element : elements) {
        _uniformValues[static_cast<size_t>(element.location)].span =
            static_cast<uint16_t>(std::min<GLint>(element.span, UINT16_MAX));
    }
}

void CGLESShader::forgetActiveUniforms() {
    _uniformLocations.clear();
    _uniformValues.clear();
}

// Tells whether GL already holds all the given values, each made of the given number of 32-bit
// words. On a difference it stores the new ones at once and returns false, so the caller must then
// send them; otherwise the copy would claim a value that GL never received.
bool CGLESShader::holdsUniform(GLint location, int count, int words, const void *values) {
    const size_t first = static_cast<size_t>(location);
    if (first >= _uniformValues.size() || _uniformValues[first].span == 0) return false;
    // GL writes no further than the end of the array.
    count = std::min<int>(count, _uniformValues[first].span);
    const auto *source = static_cast<const uint32_t *>(values);
    const size_t bytes = static_cast<size_t>(words) * sizeof(uint32_t);
    bool same = true;
    for (int i = 0; i < count && same; ++i) {
        const UniformValue &kept = _uniformValues[first + i];
        // The word count is compared as well, so a slot whose count was reset to 0 matches
        // nothing.
        same = kept.words == words && memcmp(kept.bits, source + i * words, bytes) == 0;
    }
    if (same) return true;
    for (int i = 0; i < count; ++i) {
        UniformValue &kept = _uniformValues[first + i];
        kept.words = static_cast<uint8_t>(words);
        memcpy(kept.bits, source + i * words, bytes);
    }
    return false;
}

// One value of a known size (what a draw sends): compared word by word without
// a branch per word, and kept when it differs.
template <int Words> bool CGLESShader::holdsValue(GLint location, const void *values) {
    const size_t index = static_cast<size_t>(location);
    if (index >= _uniformValues.size()) return false;
    UniformValue &kept = _uniformValues[index];
    if (kept.span == 0) return false;
    uint32_t value[Words];
    // Copying the bytes avoids reading floats through an integer pointer. The comparison is
    // therefore by bits: 0.0 and -0.0 differ and cause a send, while a NaN with the same bits
    // counts as held.
    memcpy(value, values, sizeof value);
    // Ends as 0 only when the word count and every word agree. A slot kept with 3 words and
    // compared with 4 starts at 3 ^ 4 = 7, so it counts as different whatever the bits are.
    uint32_t differ = kept.words ^ static_cast<uint32_t>(Words);
    for (int i = 0; i < Words; ++i) differ |= kept.bits[i] ^ value[i];
    if (differ == 0) return true;
    kept.words = static_cast<uint8_t>(Words);
    memcpy(kept.bits, value, sizeof value);
    return false;
}

// Common end of the setters. It returns 0 when the value was sent or is already held, and -1 for a
// negative location, null values or a count below 1. A single value takes the fixed-size
// comparison, longer arrays the general one.
int CGLESShader::sendUniform(GLint location, UniformKind kind, int count, const void *values) {
    if (location < 0 || !values || count <= 0) return -1;
    // Words per value, indexed by UniformKind, so the entries must stay in the order of that enum.
    static constexpr int kWords[] = {1, 1, 2, 3, 4, 16};
    bool held = false;
    if (count == 1) {
        switch (kind) {
        case UniformKind::Int1:
        case UniformKind::Float1: held = holdsValue<1>(location, values); break;
        case UniformKind::Float2: held = holdsValue<2>(location, values); break;
        case UniformKind::Float3: held = holdsValue<3>(location, values); break;
        case UniformKind::Float4: held = holdsValue<4>(location, values); break;
        case UniformKind::Matrix4: held = holdsValue<16>(location, values); break;
        }
    } else {
        held = holdsUniform(location, count, kWords[static_cast<int>(kind)], values);
    }
    if (held) return 0;
    const auto *floats = static_cast<const GLfloat *>(values);
    switch (kind) {
    case UniformKind::Int1: glUniform1iv(location, count, static_cast<const GLint *>(values)); break;
    case UniformKind::Float1: glUniform1fv(location, count, floats); break;
    case UniformKind::Float2: glUniform2fv(location, count, floats); break;
    case UniformKind::Float3: glUniform3fv(location, count, floats); break;
    case UniformKind::Float4: glUniform4fv(location, count, floats); break;
    case UniformKind::Matrix4: glUniformMatrix4fv(location, count, GL_FALSE, floats); break;
    }
    return 0;
}

// Unlike the setters by name, it does not check that this program is current. The caller has to
// ensure that, or the matrix goes to another program while the copy kept here says otherwise. The
// values must point to 16 floats.
void CGLESShader::sendMatrix4(GLint location, const float *values) {
    if (location >= 0 && !holdsValue<16>(location, values)) glUniformMatrix4fv(location, 1, GL_FALSE, values);
}

int CGLESShader::setUniform1i(const char *name, int value) {
    return sendUniform(currentUniformLocation(name), UniformKind::Int1, 1, &value);
}

int CGLESShader::setUniform1iv(const char *name, int count, const int *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Int1, count, values);
}

int CGLESShader::setUniform1f(const char *name, float value) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float1, 1, &value);
}

int CGLESShader::setUniform2f(const char *name, float value0, float value1) {
    const float values[2] = {value0, value1};
    return sendUniform(currentUniformLocation(name), UniformKind::Float2, 1, values);
}

int CGLESShader::setUniform1fv(const char *name, int count, const float *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float1, count, values);
}

int CGLESShader::setUniform2fv(const char *name, int count, const float *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float2, count, values);
}

// The count is in vectors, not floats: a count of 2 reads 6 floats here.
int CGLESShader::setUniform3fv(const char *name, int count, const float *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float3, count, values);
}

int CGLESShader::setUniform4fv(const char *name, int count, const float *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float4, count, values);
}

int CGLESShader::setUniformMatrix4fv(const char *name, int count, bool transpose, const float *values) {
    GLint location = currentUniformLocation(name);
    if (location < 0 || !values || count <= 0) return -1;
    if (!transpose) return sendUniform(location, UniformKind::Matrix4, count, values);
    // Transposed values are not kept: forget what these locations held.
    for (int i = 0; i < count && static_cast<size_t>(location) + i < _uniformValues.size(); ++i) {
        // If the old copy stayed, a later plain send of the same values as before would count as
        // held and be skipped, although GL now has the transposed matrix.
        _uniformValues[static_cast<size_t>(location) + i].words = 0;
    }
    glUniformMatrix4fv(location, count, GL_TRUE, values);
    return 0;
}

// This and the overloads below reuse the location cached in the name object, where the versions
// taking a plain string search the map at each call.
int CGLESShader::setUniform1i(const CGLESUniformName &name, int value) {
    return sendUniform(currentUniformLocation(name), UniformKind::Int1, 1, &value);
}

int CGLESShader::setUniform1f(const CGLESUniformName &name, float value) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float1, 1, &value);
}

int CGLESShader::setUniform2f(const CGLESUniformName &name, float value0, float value1) {
    const float values[2] = {value0, value1};
    return sendUniform(currentUniformLocation(name), UniformKind::Float2, 1, values);
}

int CGLESShader::setUniform3fv(const CGLESUniformName &name, int count, const float *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float3, count, values);
}

int CGLESShader::setUniform4fv(const CGLESUniformName &name, int count, const float *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Float4, count, values);
}

int CGLESShader::setUniformMatrix4fv(const CGLESUniformName &name, int count, const float *values) {
    return sendUniform(currentUniformLocation(name), UniformKind::Matrix4, count, values);
}

GLint CGLESShader::getAttribLocation(const char *name) const {
    if (_program == 0 || !name) return -1;
    return glGetAttribLocation(_program, name);
}

GLint CGLESShader::getUniformLocation(const char *name) const {
    if (_program == 0 || !name) return -1;
    auto it = _uniformLocations.find(std::string_view(name));
    // Names that were not listed as active are asked from GL once and then kept, -1 included, so a
    // uniform the program lacks does not cost a GL call at each use. The map is cleared with the
    // program.
    if (it != _uniformLocations.end()) return it->second;
    const GLint location = glGetUniformLocation(_program, name);
    _uniformLocations.emplace(name, location);
    return location;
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
    // Each line is prefixed with its number, from 0, and the characters before it without
    // newlines: "ab\ncd\n" prints [0:0]ab and [1:2]cd.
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
