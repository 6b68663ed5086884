/*
 * Splits planar vertex data, one block per kind of component, into separate GL buffers and
 * switches them on and off together for drawing. OglVertexBuffer uploads one block and keeps the
 * attached flag; the component classes add the client state or attribute array that reads it.
 * OglPcntVertexBuffer owns the first four components in buffers_, and OglPcntmwVertexBuffer
 * appends matrix indices and weights to the same list. Each attach needs its detach before the
 * next one, since a second attach or a size query in between throws.
 */
#include "oglvertexbuffer.h"

#include "base/error.h"
#include "openglarb.h"
#include "package/package.h"

namespace zek {

using namespace arb;
namespace layout = moriva::layout;

namespace {

// The block of one kind in the planar data of n vertices.
std::string_view block(std::string_view bytes, int32_t at, int32_t floatsPerVertex, size_t n) {
    // Offset and length both scale with n, because a block holds its values for all n vertices in
    // a row; substr throws if the offset lies past the end.
    return bytes.substr(layout::blockBytes(at, n), layout::blockBytes(floatsPerVertex, n));
}

// The bytes of one vertex of a finished buffer.
constexpr uint32_t vertexBytes(int32_t floatsPerVertex) {
    return static_cast<uint32_t>(layout::blockBytes(floatsPerVertex, 1));
}

void throwIfAttached(bool attached) {
    if (attached) throw moriva::Error("lock is true");
}

}  // namespace

OglVertexBuffer::OglVertexBuffer(std::string_view bytes) {
    glGenBuffersARB(1, &name_);
    bind();
    // GL copies the bytes, so the view need not outlive this constructor.
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(bytes.size()), bytes.data(), GL_STATIC_DRAW_ARB);
}

OglVertexBuffer::~OglVertexBuffer() { glDeleteBuffersARB(1, &name_); }

void OglVertexBuffer::bind() { glBindBufferARB(GL_ARRAY_BUFFER_ARB, name_); }

uint32_t OglVertexBuffer::size() {
    throwIfAttached(attached_);
    bind();
    GLint size = 0;
    glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    return static_cast<uint32_t>(size);
}

void OglVertexBuffer::attach() {
    throwIfAttached(attached_);
    attached_ = true;
    // The component classes set their array pointer right after this, and GL ties that pointer to
    // the buffer bound at the time.
    bind();
}

void OglVertexBuffer::detach() { attached_ = false; }

// Each component switches its client state off when it dies attached; the base destructor
// could only reach the base detach.
OglPositionBuffer::~OglPositionBuffer() {
    if (attached_) detach();
}
void OglPositionBuffer::attach() {
    OglVertexBuffer::attach();
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a buffer bound, the null pointer means byte offset 0, and stride 0 means tightly packed
    // values.
    glVertexPointer(layout::positionFloats, GL_FLOAT, 0, nullptr);
}
void OglPositionBuffer::detach() {
    glDisableClientState(GL_VERTEX_ARRAY);
    OglVertexBuffer::detach();
}

OglColorBuffer::~OglColorBuffer() {
    if (attached_) detach();
}
void OglColorBuffer::attach() {
    OglVertexBuffer::attach();
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(layout::colourFloats, GL_FLOAT, 0, nullptr);
}
void OglColorBuffer::detach() {
    glDisableClientState(GL_COLOR_ARRAY);
    OglVertexBuffer::detach();
}

OglNormalBuffer::~OglNormalBuffer() {
    if (attached_) detach();
}
void OglNormalBuffer::attach() {
    OglVertexBuffer::attach();
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, nullptr);
}
void OglNormalBuffer::detach() {
    glDisableClientState(GL_NORMAL_ARRAY);
    OglVertexBuffer::detach();
}

OglTexCoordBuffer::~OglTexCoordBuffer() {
    if (attached_) detach();
}
void OglTexCoordBuffer::attach() {
    OglVertexBuffer::attach();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(layout::texCoordFloats, GL_FLOAT, 0, nullptr);
}
void OglTexCoordBuffer::detach() {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    OglVertexBuffer::detach();
}

OglMatrixIndexBuffer::~OglMatrixIndexBuffer() {
    if (attached_) detach();
}
void OglMatrixIndexBuffer::attach() {
    OglVertexBuffer::attach();
    // detach disables the array at location_ again, so the location has to stay the same while
    // attached.
    glEnableVertexAttribArrayARB(location_);
    glVertexAttribPointerARB(location_, static_cast<GLint>(components_), GL_FLOAT, GL_FALSE, 0, nullptr);
}
void OglMatrixIndexBuffer::detach() {
    glDisableVertexAttribArrayARB(location_);
    OglVertexBuffer::detach();
}

OglPcntVertexBuffer::OglPcntVertexBuffer(std::string_view bytes, uint32_t vertexLength)
    : OglPcntVertexBuffer(bytes, vertexLength, vertexBytes(layout::staticVertex)) {}

OglPcntVertexBuffer::OglPcntVertexBuffer(std::string_view bytes, uint32_t vertexLength, uint32_t vertexSize)
    : vertexSize_(vertexSize) {
    if (vertexLength % 3 != 0) throw moriva::ZekError("OglPcntVertexBuffer", "vertexLength % 3 == 0", 44);
    // Zero passes the test above (0 % 3 is 0), so it is caught here before it can divide.
    if (vertexLength == 0 || bytes.size() / vertexLength != vertexSize)
        throw moriva::ZekError("OglPcntVertexBuffer", "this", 45);
    const size_t n = vertexLength;
    using layout::positionAt, layout::colourAt, layout::normalAt, layout::texCoordAt;
    buffers_.push_back(std::make_unique<OglPositionBuffer>(block(bytes, positionAt, layout::positionFloats, n)));
    buffers_.push_back(std::make_unique<OglColorBuffer>(block(bytes, colourAt, layout::colourFloats, n)));
    buffers_.push_back(std::make_unique<OglNormalBuffer>(block(bytes, normalAt, layout::normalFloats, n)));
    buffers_.push_back(std::make_unique<OglTexCoordBuffer>(block(bytes, texCoordAt, layout::texCoordFloats, n)));
    countVertices();
}

// vertexSize_ spans all components of a finished buffer, so the count is right only once the whole
// list is filled: for skinned data the base constructor's count comes out too low, and the derived
// constructor counts again.
void OglPcntVertexBuffer::countVertices() {
    uint32_t total = 0;
    for (auto& buffer : buffers_) total += buffer->size();
    vertexLength_ = total / vertexSize_;
}

void OglPcntVertexBuffer::attach() {
    for (auto& buffer : buffers_) buffer->attach();
}

void OglPcntVertexBuffer::detach() {
    for (auto& buffer : buffers_) buffer->detach();
}

uint32_t OglPcntVertexBuffer::totalSize() {
    uint32_t total = 0;
    for (auto& buffer : buffers_) total += buffer->size();
    return total;
}

OglPcntmwVertexBuffer::OglPcntmwVertexBuffer(std::string_view bytes, uint32_t vertexLength)
    : OglPcntVertexBuffer(bytes, vertexLength, vertexBytes(layout::skinnedVertex)) {
    const size_t n = vertexLength;
    auto matrixIndices =
        std::make_unique<OglMatrixIndexBuffer>(block(bytes, layout::matrixIndexAt, layout::matrixIndexFloats, n));
    auto weights = std::make_unique<OglWeightBuffer>(block(bytes, layout::weightAt, layout::weightFloats, n));
    // Plain pointers, taken before the moves below; buffers_ owns the objects, which stay where
    // they are when the list grows.
    matrixIndices_ = matrixIndices.get();
    weights_ = weights.get();
    buffers_.push_back(std::move(matrixIndices));
    buffers_.push_back(std::move(weights));
    countVertices();
}

void OglPcntmwVertexBuffer::attach(uint32_t matrixIndexLocation, uint32_t weightLocation) {
    // The locations go in first, because the attach below enables the arrays at them.
    matrixIndices_->setAttributeLocation(matrixIndexLocation);
    weights_->setAttributeLocation(weightLocation);
    OglPcntVertexBuffer::attach();
}

}  // namespace zek
