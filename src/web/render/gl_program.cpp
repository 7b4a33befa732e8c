/*
 * Builds shader programs in steps a caller can spread over frames, and describes float vertex
 * attributes. startProgram issues the GL work and reads no result back, programDone polls, and
 * finishProgram reads the link status and hands the program over. They share only the
 * PendingProgram, which ends zeroed.
 */
#include "web/render/gl_program.hpp"

#include <cstdint>
#include <vector>

namespace asterism::web {

namespace {

std::string infoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // The length counts the terminating null, so 1 means an empty log.
    if (length <= 1) return "(no log)";
    std::vector<char> text(std::size_t(length) + 1, '\0');
    if (program) glGetProgramInfoLog(object, length, nullptr, text.data());
    else glGetShaderInfoLog(object, length, nullptr, text.data());
    return std::string(text.data());
}

}  // namespace

PendingProgram startProgram(const char* vertexSource, const char* fragmentSource) {
    auto shader = [](GLenum kind, const char* source) {
        const char* parts[] = {"#version 300 es\nprecision highp float;\n", source};
        GLuint s = glCreateShader(kind);
        // The GL joins both strings, which keeps #version first, as GLSL requires.
        glShaderSource(s, 2, parts, nullptr);
        glCompileShader(s);
        return s;
    };
    PendingProgram p;
    p.vs = shader(GL_VERTEX_SHADER, vertexSource);
    p.fs = shader(GL_FRAGMENT_SHADER, fragmentSource);
    p.program = glCreateProgram();
    glAttachShader(p.program, p.vs);
    glAttachShader(p.program, p.fs);
    glLinkProgram(p.program);
    return p;
}

bool programDone(const PendingProgram& p) {
    constexpr GLenum kCompletionStatus = 0x91B1;  // KHR_parallel_shader_compile
    // Stays 0 if the GL rejects the query, so without the extension this never reports done.
    GLint done = 0;
    glGetProgramiv(p.program, kCompletionStatus, &done);
    return done != 0;
}

GLuint finishProgram(const char* name, PendingProgram& p, std::string& error) {
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::string log;
        // A shader that did not compile also fails the link, so its own log is preferred.
        for (GLuint s : {p.vs, p.fs}) {
            GLint compiled = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &compiled);
            if (!compiled) {
                log = (s == p.vs ? "vertex shader: " : "fragment shader: ") + infoLog(s, false);
                break;
            }
        }
        if (log.empty()) log = "link: " + infoLog(p.program, true);
        error = std::string("GlProgram::build(): ") + name + ": " + log;
        glDeleteProgram(p.program);
        p.program = 0;
    }
    // Shaders still attached to a linked program are only marked here and go when it is deleted.
    glDeleteShader(p.vs);
    glDeleteShader(p.fs);
    p.vs = p.fs = 0;
    GLuint out = p.program;
    // The caller now owns the program; a zeroed p can be started again.
    p.program = 0;
    return out;
}

void floatAttribute(GLuint location, int size, int stride, int offset, GLuint divisor) {
    glEnableVertexAttribArray(location);
    // Records the currently bound array buffer in the bound vertex array, so bind both first.
    glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
    glVertexAttribDivisor(location, divisor);
}

}  // namespace asterism::web
