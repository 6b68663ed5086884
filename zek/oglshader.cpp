/*
 * Compiles a vertex and a fragment source, links them into one program and sets that program's
 * uniforms by name. The constructor builds through createProgram, which calls compileShader once
 * per stage, so an object that exists holds a linked program until its destructor deletes it. The
 * setters go through use and uniformLocation, which looks the name up again at every call. A
 * failed build deletes what it had made and throws.
 */
#include "oglshader.h"

#include "base/error.h"
#include "openglarb.h"

namespace zek {

using namespace arb;
using moriva::Error;
using moriva::ZekError;

// Virtual calls made during construction reach this class's own createProgram and compileShader,
// so an override in a derived class is not used here.
OglShader::OglShader(const std::string& vertexSource, const std::string& fragmentSource)
    : program_(createProgram(vertexSource, fragmentSource)) {}

OglShader::~OglShader() { glDeleteObjectARB(program_); }

GLhandleARB OglShader::createProgram(const std::string& vertexSource, const std::string& fragmentSource) {
    const GLhandleARB program = glCreateProgramObjectARB();
    if (program == 0) throw ZekError("OglShader", "WindowResourceLayer1.createShader", 131);
    // Zero marks a shader not made yet: when the vertex stage fails to compile, both are still 0
    // and release has nothing to delete.
    GLhandleARB vertex = 0, fragment = 0;
    // The shader objects go in every case once they exist; a linked program keeps its own.
    auto release = [&] {
        if (vertex != 0) glDeleteObjectARB(vertex);
        if (fragment != 0) glDeleteObjectARB(fragment);
    };
    try {
        vertex = compileShader(GL_VERTEX_SHADER_ARB, vertexSource);
        fragment = compileShader(GL_FRAGMENT_SHADER_ARB, fragmentSource);
        glAttachObjectARB(program, vertex);
        glAttachObjectARB(program, fragment);
        glLinkProgramARB(program);
        GLint linked = 0;
        glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        if (linked == 0) throw ZekError("OglShader", "shader link error", 142);
    } catch (...) {
        release();
        glDeleteObjectARB(program);
        throw;
    }
    // GL only flags a shader that is still attached for deletion and frees it when the program
    // goes.
    release();
    return program;
}

GLhandleARB OglShader::compileShader(GLenum type, const std::string& source) {
    const GLhandleARB shader = glCreateShaderObjectARB(type);
    if (shader == 0) throw ZekError("OglShader", "WindowResourceLayer1.compileShader", 158);
    const GLcharARB* text = source.c_str();
    const auto length = static_cast<GLint>(source.size());
    glShaderSourceARB(shader, 1, &text, &length);
    glCompileShaderARB(shader);
    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (compiled == 0) {
        GLint logLength = 0;
        glGetObjectParameterivARB(shader, GL_OBJECT_INFO_LOG_LENGTH_ARB, &logLength);
        // The reported length counts the terminating null and `written` does not, so the resize
        // below trims it; with no log both are 0 and the message ends after the colon.
        std::string log(static_cast<size_t>(logLength > 0 ? logLength : 0), '\0');
        GLsizei written = 0;
        if (logLength > 0) glGetInfoLogARB(shader, logLength, &written, log.data());
        log.resize(static_cast<size_t>(written));
        glDeleteObjectARB(shader);
        throw ZekError("OglShader", "shader compile error: " + log, 176);
    }
    return shader;
}

void OglShader::use() { glUseProgramObjectARB(program_); }

GLint OglShader::uniformLocation(const std::string& uniform) {
    const GLint location = glGetUniformLocationARB(program_, uniform.c_str());
    if (location == -1) throw Error("UniformLocation: " + uniform);
    return location;
}

void OglShader::setFloat(const std::string& uniform, float value) {
    // The glUniform calls act on the program in use, so this has to come first.
    use();
    glUniform1fARB(uniformLocation(uniform), value);
}

void OglShader::setInt(const std::string& uniform, int32_t value) {
    use();
    glUniform1iARB(uniformLocation(uniform), value);
}

void OglShader::setVector(const std::string& uniform, float x, float y, float z, float w) {
    use();
    glUniform4fARB(uniformLocation(uniform), x, y, z, w);
}

void OglShader::setMatrixArray(const std::string& uniform, const std::vector<moriva::Matrix>& matrices) {
    use();
    const GLint location = uniformLocation(uniform);
    // The name was looked up first, so an unknown uniform throws even for an empty list, whose
    // front() must not be read.
    if (matrices.empty()) return;
    // Matrix is sixteen contiguous floats, so the array is a float array as it stands.
    static_assert(sizeof(moriva::Matrix) == 16 * sizeof(float));
    glUniformMatrix4fvARB(location, static_cast<GLsizei>(matrices.size()), GL_FALSE, matrices.front().data());
}

int32_t OglShader::getAttributeLocation(const std::string& attribute) {
    use();
    const GLint location = glGetAttribLocationARB(program_, attribute.c_str());
    if (location == -1) throw ZekError("OglShader", "getAttributeLocation: " + attribute, 119);
    return location;
}

}  // namespace zek
