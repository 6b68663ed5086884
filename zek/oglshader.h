// One linked GLSL program (ARB shader objects) with its uniform setters.
// Window thread only.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/math.h"

namespace zek {

class OglShader {
public:
    OglShader(const std::string& vertexSource, const std::string& fragmentSource);
    OglShader(const OglShader&) = delete;
    OglShader& operator=(const OglShader&) = delete;
    virtual ~OglShader();

    // Each setter makes the program current, then sets the uniform; a uniform the program
    // does not have (or that the compiler dropped as unused) is an error.
    virtual void use();
    virtual void setFloat(const std::string& uniform, float value);
    virtual void setInt(const std::string& uniform, int32_t value);
    virtual void setVector(const std::string& uniform, float x, float y, float z, float w);
    virtual void setMatrixArray(const std::string& uniform, const std::vector<moriva::Matrix>& matrices);
    virtual int32_t getAttributeLocation(const std::string& attribute);

protected:
    virtual GLhandleARB createProgram(const std::string& vertexSource, const std::string& fragmentSource);
    virtual GLhandleARB compileShader(GLenum type, const std::string& source);

private:
    GLint uniformLocation(const std::string& uniform);
    GLhandleARB program_ = 0;
};

}  // namespace zek
