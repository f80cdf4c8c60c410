#pragma once
// A colour image of the screen's size kept on the GPU, for a picture drawn once and shown again
// over many frames: copied from a framebuffer, drawn into while bound, copied back. Needs the GL
// context current for every call, the destructor included; frame thread only.

namespace engine {

class ScreenImage {
 public:
  ScreenImage() = default;
  ~ScreenImage();
  ScreenImage(const ScreenImage&) = delete;
  ScreenImage& operator=(const ScreenImage&) = delete;

  // Copies the colour of `framebuffer` (width x height pixels) into the image, made or resized to
  // fit, and leaves the image bound for drawing. False when GL refused the copy; `framebuffer`
  // is bound again then.
  bool CaptureFrom(unsigned framebuffer, int width, int height);
  // Copies the image into `framebuffer` and leaves that bound; false when GL refused.
  bool ShowIn(unsigned framebuffer) const;
  // Frees the GPU side; the next capture makes it again.
  void Release();

  // The framebuffer bound for drawing.
  static unsigned BoundFramebuffer();

 private:
  unsigned fbo_ = 0, texture_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace engine
