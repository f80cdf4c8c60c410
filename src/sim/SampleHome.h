#pragma once
// Mesh-file homes of our own making, written as other programs write them, to check that a home
// from outside looks as its file says. One 6 x 5 x 2.5 m room (x 0..6, z 0..5, floor at y 0):
// - a vertex-coloured PLY, furnished with a table and two boxes: faces coloured through corners
//   of their own (checkered floor, striped walls, furniture), and two walls and the ceiling as
//   colour gradients over two large triangles each, which only per-vertex interpolation shows;
// - an OBJ with an MTL, PNG textures in a subfolder (floor, two walls) and Kd colours (two walls,
//   the ceiling, a box);
// - a GLB with the same textures embedded, one of them times a base colour factor, and factor
//   colours elsewhere.
// The colour each file puts at any point of its surface is known here without reading the file
// back: that is what camera images and scans are compared with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/Home.h"
#include "sim/HomeLoader.h"

namespace sim {

enum class SampleHomeKind { VertexColoredPly, TexturedObj, EmbeddedGlb };

// How a surface of a sample file gets its colour.
enum class SampleAppearance {
  FaceColors,      // vertex colours, the same at each corner of a face
  VertexGradient,  // vertex colours that differ across large triangles
  MaterialColor,   // OBJ Kd, glTF baseColorFactor
  FileTexture,     // OBJ map_Kd, a PNG beside the model
  EmbeddedTexture  // glTF baseColorTexture inside the GLB (times the factor)
};

struct SampleColor {
  Color32 color;
  SampleAppearance appearance;
};

class SampleHome {
 public:
  explicit SampleHome(SampleHomeKind kind);

  // Writes the model (and its MTL and textures) into `folder`; `path` is the model's file.
  // `written` writes it as a file that needs these options to load (z up, other units).
  bool Write(const std::string& folder, std::string& path, std::string& error,
             const MeshFileOptions& written = {}) const;
  // The file's colour at a point of its surface, or none off the surfaces and within `margin`
  // metres of an edge where colour changes (where a pixel may see either side).
  std::optional<SampleColor> ColorAt(const Vector3& point, float margin = 0.01f) const;

  SampleHomeKind kind() const { return kind_; }
  static const char* FileName(SampleHomeKind kind);

  struct Image {
    std::string name;  // file name of a texture, below the model's folder
    int size = 64;
    std::vector<uint8_t> rgb;  // rows top first
  };
  struct Rect {
    Vector3 origin, u, v;  // the rectangle origin + s u + t v, s and t in 0..1
    SampleAppearance appearance = SampleAppearance::FaceColors;
    Color32 color{}, colorU{}, colorV{};   // at origin, origin + u and origin + v (gradients)
    int image = -1;                        // textures
    float tileU = 1.0f, tileV = 1.0f;      // metres per repeat of the texture
    float factor[3] = {1.0f, 1.0f, 1.0f};  // glTF base colour factor, linear
    std::string material;
  };

 private:
  void Add(Rect r);
  void Box(const Vector3& min, const Vector3& max, const Rect& look, bool bottom);
  Color32 TextureColor(const Rect& r, float s, float t, bool& nearEdge) const;
  bool WritePly(const std::string& path, const MeshFileOptions& w, std::string& error) const;
  bool WriteObj(const std::string& folder, const std::string& path, const MeshFileOptions& w,
                std::string& error) const;
  bool WriteGlb(const std::string& path, const MeshFileOptions& w, std::string& error) const;

  SampleHomeKind kind_;
  std::vector<Rect> rects_;
  std::vector<Image> images_;
};

}  // namespace sim
