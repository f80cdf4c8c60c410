/*
 * Brings up OpenGL through EGL with no surface at all and draws into a framebuffer object instead.
 * Create goes from display to config to context, makes the context current and only then builds
 * the framebuffer, because MakeTargets issues GL calls. Resize rebuilds that framebuffer, and the
 * destructor takes things down in reverse order but leaves the display alone.
 */
#include "engine/render/HeadlessGlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Must come before the include: glcorearb.h declares the GL functions themselves only when this is
// defined, and otherwise just their pointer types.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace engine {

// Keeps the EGL and GL types out of the header. unique_ptr needs the complete type to delete it,
// so the destructor is defined in this source, below the struct.
struct HeadlessGlContext::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint fbo = 0, color = 0, depth = 0;
  int w = 0, h = 0;

  // Needs this context current, as the names mean nothing in another one. Zeroing them makes a
  // second call harmless.
  void FreeTargets() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (color) glDeleteRenderbuffers(1, &color);
    if (depth) glDeleteRenderbuffers(1, &depth);
    fbo = color = depth = 0;
  }
  // Drops the old images with their contents and leaves the new framebuffer bound, with the
  // viewport covering it. Both images are renderbuffers, so they can be read back or blitted but
  // not sampled as textures.
  void MakeTargets(int width, int height) {
    FreeTargets();
    w = width;
    h = height;
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    // Depth and stencil share one packed image, so a single attachment point serves both.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, w, h);
  }
};

HeadlessGlContext::HeadlessGlContext() : impl_(std::make_unique<Impl>()) {}

HeadlessGlContext::~HeadlessGlContext() {
  if (impl_->context != EGL_NO_CONTEXT) {
    // Another context may be current on this thread, and the deletes would then hit its objects.
    // Afterwards the thread is left with no current context.
    eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context);
    impl_->FreeTargets();
    eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(impl_->display, impl_->context);
  }
  // The display stays initialised: EGL displays are per process, and terminating one unloads the
  // driver while other contexts of the process may still want it.
}

bool HeadlessGlContext::Create(int width, int height, std::string* error) {
  // Returns false so that each check can end in one statement. A failed Create keeps what it
  // already obtained in impl_, where the destructor finds the context.
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why + " (EGL error 0x" + std::to_string(eglGetError()) + ")";
    return false;
  };
  // The platform call is an extension, so its address is asked for at run time.
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getDisplay == nullptr) return fail("eglGetPlatformDisplayEXT is missing");
  // Without an X server only the surfaceless platform gives a display.
  impl_->display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (impl_->display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(impl_->display, &major, &minor)) return fail("eglInitialize failed");
  // EGL starts with OpenGL ES as the current API, and eglCreateContext makes a context of the
  // current one, so this has to come first.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("no desktop OpenGL through EGL");
  const EGLint configAttrs[] = {EGL_SURFACE_TYPE,
                                EGL_PBUFFER_BIT,
                                EGL_RENDERABLE_TYPE,
                                EGL_OPENGL_BIT,
                                EGL_RED_SIZE,
                                8,
                                EGL_GREEN_SIZE,
                                8,
                                EGL_BLUE_SIZE,
                                8,
                                EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches, hence the test of count. The second try
  // drops the surface and colour demands, which matter little because drawing goes to the
  // framebuffer object with its own RGBA8 image.
  if (!eglChooseConfig(impl_->display, configAttrs, &config, 1, &count) || count == 0) {
    const EGLint anyAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    if (!eglChooseConfig(impl_->display, anyAttrs, &config, 1, &count) || count == 0)
      return fail("no EGL config for OpenGL");
  }
  const EGLint ctxAttrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                             3,
                             EGL_CONTEXT_MINOR_VERSION,
                             3,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                             EGL_NONE};
  impl_->context = eglCreateContext(impl_->display, config, EGL_NO_CONTEXT, ctxAttrs);
  if (impl_->context == EGL_NO_CONTEXT) return fail("no OpenGL 3.3 core context");
  // Without a surface there is no default framebuffer to draw into, so the one from MakeTargets
  // has to exist before the first draw.
  if (!eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context))
    return fail("the context cannot be made current without a surface");
  impl_->MakeTargets(width, height);
  return true;
}

// The same size is a no-op that keeps the contents. Any other needs the context current and may
// change the name framebuffer() returns, so callers should ask for it again.
void HeadlessGlContext::Resize(int width, int height) {
  if (width != impl_->w || height != impl_->h) impl_->MakeTargets(width, height);
}
unsigned HeadlessGlContext::framebuffer() const { return impl_->fbo; }
int HeadlessGlContext::width() const { return impl_->w; }
int HeadlessGlContext::height() const { return impl_->h; }
// Framebuffer binding and viewport belong to the context, so they come back as they were last left
// in it.
void HeadlessGlContext::MakeCurrent() {
  eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context);
}

}  // namespace engine
