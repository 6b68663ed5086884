// Vertex buffer objects, one per vertex component, made from planar float data: all
// positions, then all colours, normals, texture coordinates (and for skinned "pcntmw"
// sets all matrix index pairs, then all weights).
// Window thread only: every object here is made, attached and deleted with the GL
// context current.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "package/package.h"

namespace zek {

class OglVertexBuffer {
public:
    explicit OglVertexBuffer(std::string_view bytes);
    OglVertexBuffer(const OglVertexBuffer&) = delete;
    OglVertexBuffer& operator=(const OglVertexBuffer&) = delete;

    // Bytes as OpenGL holds them.
    virtual uint32_t size();
    virtual void attach();
    virtual void detach();
    virtual ~OglVertexBuffer();

protected:
    void bind();
    GLuint name_ = 0;
    bool attached_ = false;
};

class OglPositionBuffer : public OglVertexBuffer {
public:
    using OglVertexBuffer::OglVertexBuffer;
    ~OglPositionBuffer() override;
    void attach() override;
    void detach() override;
};

class OglColorBuffer : public OglVertexBuffer {
public:
    using OglVertexBuffer::OglVertexBuffer;
    ~OglColorBuffer() override;
    void attach() override;
    void detach() override;
};

class OglNormalBuffer : public OglVertexBuffer {
public:
    using OglVertexBuffer::OglVertexBuffer;
    ~OglNormalBuffer() override;
    void attach() override;
    void detach() override;
};

// Feeds texture unit 0: the client-active unit is never changed.
class OglTexCoordBuffer : public OglVertexBuffer {
public:
    using OglVertexBuffer::OglVertexBuffer;
    ~OglTexCoordBuffer() override;
    void attach() override;
    void detach() override;
};

// A generic shader attribute of `components` floats.
class OglMatrixIndexBuffer : public OglVertexBuffer {
public:
    explicit OglMatrixIndexBuffer(std::string_view bytes, uint32_t components = moriva::layout::matrixIndexFloats)
        : OglVertexBuffer(bytes), components_(components) {}
    ~OglMatrixIndexBuffer() override;
    void attach() override;
    void detach() override;
    virtual void setAttributeLocation(uint32_t location) { location_ = location; }

private:
    uint32_t components_;
    uint32_t location_ = 0;
};

class OglWeightBuffer : public OglMatrixIndexBuffer {
public:
    explicit OglWeightBuffer(std::string_view bytes) : OglMatrixIndexBuffer(bytes, moriva::layout::weightFloats) {}
};

class OglPcntVertexBuffer {
public:
    // `bytes` holds `vertexLength` vertices in the planar layout.
    OglPcntVertexBuffer(std::string_view bytes, uint32_t vertexLength);
    OglPcntVertexBuffer(const OglPcntVertexBuffer&) = delete;
    OglPcntVertexBuffer& operator=(const OglPcntVertexBuffer&) = delete;

    virtual uint32_t vertexLength() { return vertexLength_; }
    virtual uint32_t vertexSize() { return vertexSize_; }
    virtual ~OglPcntVertexBuffer() = default;
    virtual void attach();
    virtual void detach();
    virtual uint32_t totalSize();

protected:
    // For the skinned subclass: checks the length against its own vertex size.
    OglPcntVertexBuffer(std::string_view bytes, uint32_t vertexLength, uint32_t vertexSize);
    void countVertices();

    std::vector<std::unique_ptr<OglVertexBuffer>> buffers_;
    uint32_t vertexSize_;
    uint32_t vertexLength_ = 0;
};

class OglPcntmwVertexBuffer : public OglPcntVertexBuffer {
public:
    OglPcntmwVertexBuffer(std::string_view bytes, uint32_t vertexLength);
    virtual void attach(uint32_t matrixIndexLocation, uint32_t weightLocation);
    using OglPcntVertexBuffer::attach;

private:
    OglMatrixIndexBuffer* matrixIndices_;
    OglWeightBuffer* weights_;
};

}  // namespace zek
