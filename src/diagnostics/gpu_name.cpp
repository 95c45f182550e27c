/*
 * Reads the GL_RENDERER string of the host's OpenGL driver through a surfaceless EGL context and
 * caches it for the process. Each step after eglInitialize is undone before eglTerminate, and any
 * failing step leaves the result empty.
 */
#include "diagnostics/gpu_name.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace verdane::diagnostics {
namespace {

std::optional<std::string> query_gpu_name() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) == EGL_FALSE) return std::nullopt;
  std::optional<std::string> name;
  if (eglBindAPI(EGL_OPENGL_API) != EGL_FALSE) {
    // A context without a surface is enough to ask the driver its name.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_FALSE) {
        if (const auto* renderer = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(renderer);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  return name;
}

}  // namespace

std::optional<std::string> host_gpu_name() {
  // A function-local static runs the query once, even if several threads call this first, and an
  // empty result is cached as well, never retried.
  static const std::optional<std::string> name = query_gpu_name();
  return name;
}

}  // namespace verdane::diagnostics
