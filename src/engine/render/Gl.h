#pragma once
#include <string>

#include <GLES3/gl3.h>

namespace th::gl {

// Compiles and links a GLSL ES 3.00 program; 0 and a message naming `name` on failure.
GLuint BuildProgram(const char* name, const char* vertexSource, const char* fragmentSource,
                    std::string* error);
// Enables vertex attribute `index` of the bound vertex array as `count` floats, `offset` bytes
// into each vertex of `stride` bytes of the bound array buffer.
void FloatAttribute(GLuint index, int count, size_t stride, size_t offset);
// Logs and clears pending GL errors, naming the place; true when there were none.
bool CheckErrors(const char* where);
// "OpenGL ES 3.2 Mesa 22.3.6 (llvmpipe ...)" of the current context.
std::string DescribeContext();
// Keeps the GL driver that the current context loaded mapped until the process ends, in
// sanitizer builds only: the leak checker can then name the driver's own allocations (which
// scripts/lsan.supp covers) instead of reporting them from an unloaded module.
void KeepDriverLoaded();
// True when the current context draws on the CPU (Mesa's llvmpipe and the like), where every
// filled pixel and sample costs.
bool IsSoftwareRenderer();

}  // namespace th::gl
