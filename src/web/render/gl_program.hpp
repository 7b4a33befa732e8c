// Small helpers over WebGL2 (OpenGL ES 3.0): compiling and linking shader
// programs with readable errors, and buffer/vertex-array set-up.
#pragma once

#include <GLES3/gl3.h>

#include <string>

namespace asterism::web {

// A program from GLSL ES 3.00 sources (without the "#version" line, which is
// added), in steps, for a GL that compiles in the background
// (KHR_parallel_shader_compile): start it, ask whether it is done without
// waiting, then finish it: 0, with `error` set to "GlProgram::build(): NAME:
// <compiler log>", when it failed. Finishing before it is done waits for it.
struct PendingProgram {
    GLuint program = 0, vs = 0, fs = 0;
};
PendingProgram startProgram(const char* vertexSource, const char* fragmentSource);
bool programDone(const PendingProgram& p);
GLuint finishProgram(const char* name, PendingProgram& p, std::string& error);

// A float vertex attribute at `location`, `size` components, `stride` bytes
// apart from `offset` in the bound array buffer; `divisor` 1 for per-instance.
void floatAttribute(GLuint location, int size, int stride, int offset, GLuint divisor = 0);

}  // namespace asterism::web
