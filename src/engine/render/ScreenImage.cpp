/*
 * Keeps one RGBA8 texture attached to a framebuffer object and blits colour between it and a
 * framebuffer the caller names. CaptureFrom fills the image and leaves it bound, so later drawing
 * lands in it until ShowIn copies it back and binds the target. A zero `fbo_` means there is no
 * image yet.
 */
#include "engine/render/ScreenImage.h"

#include "engine/render/GlApi.h"

namespace engine {

namespace {

// Errors left by earlier calls are not this copy's: cleared first, so a refusal is this one's.
void ClearErrors() {
  // The count bounds the loop, since glGetError can go on reporting errors when the context is
  // lost.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

bool Copy(GLuint from, GLuint to, int width, int height) {
  ClearErrors();
  // A scissor left on by the GUI's drawing would cut the copy.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  // Both rectangles are the same, so pixels are copied one to one and nothing is scaled.
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

ScreenImage::~ScreenImage() { Release(); }

unsigned ScreenImage::BoundFramebuffer() {
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  return static_cast<unsigned>(bound);
}

void ScreenImage::Release() {
  if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
  // Zeroed names make a second Release harmless, such as the destructor's after a failed capture.
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
}

bool ScreenImage::CaptureFrom(unsigned framebuffer, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (fbo_ == 0 || width != width_ || height != height_) {
    Release();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Rebinding comes before the Release below, because deleting a framebuffer that is still bound
    // would leave 0 bound instead of the caller's.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (!complete) {
      Release();
      return false;
    }
    // The size is stored only once the framebuffer is complete; later captures of the same size
    // then reuse the texture.
    width_ = width;
    height_ = height;
  }
  if (!Copy(framebuffer, fbo_, width, height)) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  return true;
}

bool ScreenImage::ShowIn(unsigned framebuffer) const {
  if (fbo_ == 0) return false;
  const bool ok = Copy(fbo_, framebuffer, width_, height_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  return ok;
}

}  // namespace engine
