/*
 * Looks up OpenGL ARB functions by name through SDL and keeps them in namespace-level pointers
 * that callers use like ordinary GL functions. resolveExtensions reads the context's extension
 * string once and hands it with each name to resolve, which accepts an address only if
 * hasExtension finds the owning extension in that string. The first refusal throws and leaves the
 * flag unset, so a set flag stands for the complete table. contextHasExtension shares the word
 * search but touches neither the flag nor the pointers.
 */
#include "openglarb.h"

#include <SDL/SDL.h>

#include <atomic>
#include <cstring>
#include <string>

#include "base/error.h"

namespace zek::arb {

// These start out null, as namespace-scope variables are zero-initialized, so none may be called
// before resolveExtensions has returned normally. After a failed attempt the pointers ahead of the
// failing name are already filled and the rest are still null.
PFNGLBINDBUFFERARBPROC glBindBufferARB;
PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
PFNGLGENBUFFERSARBPROC glGenBuffersARB;
PFNGLBUFFERDATAARBPROC glBufferDataARB;
PFNGLENABLEVERTEXATTRIBARRAYARBPROC glEnableVertexAttribArrayARB;
PFNGLDISABLEVERTEXATTRIBARRAYARBPROC glDisableVertexAttribArrayARB;
PFNGLVERTEXATTRIBPOINTERARBPROC glVertexAttribPointerARB;
PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
PFNGLDETACHOBJECTARBPROC glDetachObjectARB;
PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
PFNGLDELETEOBJECTARBPROC glDeleteObjectARB;
PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;
PFNGLUNIFORM1FARBPROC glUniform1fARB;
PFNGLUNIFORM1IARBPROC glUniform1iARB;
PFNGLUNIFORM4FARBPROC glUniform4fARB;
PFNGLUNIFORMMATRIX4FVARBPROC glUniformMatrix4fvARB;
PFNGLGETATTRIBLOCATIONARBPROC glGetAttribLocationARB;
PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
PFNGLMULTITEXCOORD2FVARBPROC glMultiTexCoord2fvARB;
PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
PFNGLVERTEXATTRIB2FVARBPROC glVertexAttrib2fvARB;
PFNGLVERTEXATTRIB1FVARBPROC glVertexAttrib1fvARB;
PFNGLGETBUFFERPARAMETERIVARBPROC glGetBufferParameterivARB;
PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB;
PFNGLGETUNIFORMFVARBPROC glGetUniformfvARB;
PFNGLGETUNIFORMIVARBPROC glGetUniformivARB;

namespace {

// One flag covers the whole table: a pointer added above also needs its own resolve line before
// the flag is stored, or it stays null while later calls return early.
std::atomic<bool> resolved{false};

// SDL_GL_GetProcAddress answers for any name under GLX, so each entry point also needs
// its extension in the context's extension string.
bool hasExtension(const char* extensions, const char* name) {
    const size_t length = std::strlen(name);
    // A plain substring hit is not enough, because one extension name can be the beginning of
    // another. Searching "GL_ARB_multitexture_x GL_ARB_multitexture" for the 19-character name
    // "GL_ARB_multitexture" first hits index 0, where '_' follows, so the search resumes at 19 and
    // accepts the hit at 22.
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += length) {
        // The comparison with the start of the list comes first, so p[-1] is never read in front
        // of the string.
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// A template so that the cast takes its target type from the variable itself and each pointer
// keeps its own signature.
template <class Pointer>
void resolve(Pointer& pointer, const char* name, const char* extensions, const char* extension) {
    void* address = SDL_GL_GetProcAddress(name);
    // Thrown before the assignment, so a refused entry point keeps its previous value. The message
    // is the same whether the address or the extension is absent.
    if (address == nullptr || !hasExtension(extensions, extension)) throw moriva::Error(std::string(name) + " is empty");
    pointer = reinterpret_cast<Pointer>(address);
}

}  // namespace

// Asks the context afresh on each call, so it works before resolveExtensions has run. A null
// extension string, which is what glGetString gives on an error, counts as listing nothing.
bool contextHasExtension(const char* name) {
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return list != nullptr && hasExtension(list, name);
}

void resolveExtensions() {
    // The acquire load pairs with the release store at the end: whoever sees true also sees the
    // pointers written before it.
    if (resolved.load(std::memory_order_acquire)) return;
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // With an empty list the first resolve below fails, so a null string ends in the ordinary
    // error "glBindBufferARB is empty" instead of a null pointer reaching strstr.
    const char* extensions = list != nullptr ? list : "";
    const char* vbo = "GL_ARB_vertex_buffer_object";
    const char* objects = "GL_ARB_shader_objects";
    const char* vertex = "GL_ARB_vertex_shader";
    const char* multi = "GL_ARB_multitexture";
    const char* program = "GL_ARB_vertex_program";  // the generic attribute calls come from here too
    resolve(glBindBufferARB, "glBindBufferARB", extensions, vbo);
    resolve(glDeleteBuffersARB, "glDeleteBuffersARB", extensions, vbo);
    resolve(glGenBuffersARB, "glGenBuffersARB", extensions, vbo);
    resolve(glBufferDataARB, "glBufferDataARB", extensions, vbo);
    // The array calls for generic attributes are checked against GL_ARB_vertex_program, while
    // glGetAttribLocationARB further down is checked against GL_ARB_vertex_shader, so the context
    // has to list both.
    resolve(glEnableVertexAttribArrayARB, "glEnableVertexAttribArrayARB", extensions, program);
    resolve(glDisableVertexAttribArrayARB, "glDisableVertexAttribArrayARB", extensions, program);
    resolve(glVertexAttribPointerARB, "glVertexAttribPointerARB", extensions, program);
    resolve(glGetObjectParameterivARB, "glGetObjectParameterivARB", extensions, objects);
    resolve(glGetInfoLogARB, "glGetInfoLogARB", extensions, objects);
    resolve(glCreateProgramObjectARB, "glCreateProgramObjectARB", extensions, objects);
    resolve(glCreateShaderObjectARB, "glCreateShaderObjectARB", extensions, objects);
    resolve(glShaderSourceARB, "glShaderSourceARB", extensions, objects);
    resolve(glCompileShaderARB, "glCompileShaderARB", extensions, objects);
    resolve(glDetachObjectARB, "glDetachObjectARB", extensions, objects);
    resolve(glAttachObjectARB, "glAttachObjectARB", extensions, objects);
    resolve(glLinkProgramARB, "glLinkProgramARB", extensions, objects);
    resolve(glUseProgramObjectARB, "glUseProgramObjectARB", extensions, objects);
    resolve(glDeleteObjectARB, "glDeleteObjectARB", extensions, objects);
    resolve(glGetUniformLocationARB, "glGetUniformLocationARB", extensions, objects);
    resolve(glUniform1fARB, "glUniform1fARB", extensions, objects);
    resolve(glUniform1iARB, "glUniform1iARB", extensions, objects);
    resolve(glUniform4fARB, "glUniform4fARB", extensions, objects);
    resolve(glUniformMatrix4fvARB, "glUniformMatrix4fvARB", extensions, objects);
    resolve(glGetAttribLocationARB, "glGetAttribLocationARB", extensions, vertex);
    resolve(glActiveTextureARB, "glActiveTextureARB", extensions, multi);
    resolve(glMultiTexCoord2fARB, "glMultiTexCoord2fARB", extensions, multi);
    resolve(glMultiTexCoord2fvARB, "glMultiTexCoord2fvARB", extensions, multi);
    resolve(glClientActiveTextureARB, "glClientActiveTextureARB", extensions, multi);
    resolve(glVertexAttrib2fvARB, "glVertexAttrib2fvARB", extensions, program);
    resolve(glVertexAttrib1fvARB, "glVertexAttrib1fvARB", extensions, program);
    resolve(glGetBufferParameterivARB, "glGetBufferParameterivARB", extensions, vbo);
    resolve(glGetBufferSubDataARB, "glGetBufferSubDataARB", extensions, vbo);
    resolve(glGetUniformfvARB, "glGetUniformfvARB", extensions, objects);
    resolve(glGetUniformivARB, "glGetUniformivARB", extensions, objects);
    // Must stay last: a throw above skips it, and the next call then starts again from the first
    // name.
    resolved.store(true, std::memory_order_release);
}

}  // namespace zek::arb
