#pragma once
// An OpenGL 3.3 core context without any window system: EGL on Mesa's surfaceless platform, with
// an off-screen framebuffer (colour and depth) that stands in for the window. Works with no X
// server. One per thread; the context is current on the creating thread after Create.

#include <memory>
#include <string>

namespace engine {

class HeadlessGlContext {
 public:
  HeadlessGlContext();
  ~HeadlessGlContext();
  HeadlessGlContext(const HeadlessGlContext&) = delete;
  HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

  // False with a reason in `error` when EGL or the context cannot be had.
  bool Create(int width, int height, std::string* error = nullptr);
  // Resizes the off-screen framebuffer.
  void Resize(int width, int height);
  unsigned framebuffer() const;
  int width() const;
  int height() const;
  void MakeCurrent();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
