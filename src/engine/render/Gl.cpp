/*
 * Small helpers over OpenGL ES: they turn shader source into a linked program, describe vertex
 * attributes, drain the error queue and ask which driver is running. They cache nothing and act on
 * whatever context is current, so one must exist first. A program is built stage by stage, and a
 * failure frees what was made before it and returns 0, so the handle alone tells success.
 */
#include "engine/render/Gl.h"

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

#include "engine/core/Log.h"

namespace th::gl {
namespace {

// The caller owns the returned shader. `log` must not be null, and is written only on failure.
GLuint Compile(GLenum type, const char* source, std::string* log) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The extra zeroed byte keeps the text terminated even when the driver reports a log
        // length of 0.
        std::vector<char> text(static_cast<size_t>(length) + 1);
        glGetShaderInfoLog(shader, length, nullptr, text.data());
        *log = text.data();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GLuint BuildProgram(const char* name, const char* vertexSource, const char* fragmentSource,
                    std::string* error) {
    std::string log;
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, &log);
    if (!vs) {
        if (error) *error = std::string(name) + " vertex shader: " + log;
        return 0;
    }
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, &log);
    if (!fs) {
        glDeleteShader(vs);
        if (error) *error = std::string(name) + " fragment shader: " + log;
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here and go with the program, so neither
    // outcome of the link leaks them.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> text(static_cast<size_t>(length) + 1);
        glGetProgramInfoLog(program, length, nullptr, text.data());
        if (error) *error = std::string(name) + " link: " + text.data();
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool CheckErrors(const char* where) {
    bool clean = true;
    // GL can hold several error flags and each call clears one, so it is asked until none is left.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", e);
        Log::Error(std::string("GL error ") + code + " in " + where);
        clean = false;
    }
    return clean;
}

std::string DescribeContext() {
    auto text = [](GLenum what) {
        const GLubyte* s = glGetString(what);
        // A null here would be undefined behaviour in std::string's constructor.
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return text(GL_VERSION) + " (" + text(GL_RENDERER) + ")";
}

bool IsSoftwareRenderer() {
    const GLubyte* name = glGetString(GL_RENDERER);
    // An unknown renderer counts as hardware.
    if (!name) return false;
    std::string renderer(reinterpret_cast<const char*>(name));
    for (const char* software : {"llvmpipe", "softpipe", "SwiftShader", "swrast"})
        if (renderer.find(software) != std::string::npos) return true;
    return false;
}

void FloatAttribute(GLuint index, int count, size_t stride, size_t offset) {
    glEnableVertexAttribArray(index);
    // GL records the array buffer bound at this moment, so bind it first; the "pointer" is a byte
    // offset into it.
    glVertexAttribPointer(index, count, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), reinterpret_cast<void*>(offset));
}

void KeepDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // RTLD_NOLOAD only finds modules already mapped, and RTLD_NODELETE makes them outlast
            // a later dlclose.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero continues the walk, so every match is pinned.
            return 0;
        },
        nullptr);
#endif
}

}  // namespace th::gl
