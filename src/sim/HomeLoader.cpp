#include "sim/HomeLoader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb/stb_image.h>

#include "sim/AssimpReader.h"
#include "sim/HomeGenerator.h"
#include "sim/MeshFileReader.h"

namespace sim {
namespace {

// A file's colour may be NaN, which a clamp lets through and a cast to a byte cannot take: it is
// shown as black.
float Unit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

uint8_t ToByte(float v) { return static_cast<uint8_t>(Unit(v) * 255.0f + 0.5f); }

// glTF gives colour factors and vertex colours in linear light and textures in sRGB; a camera
// image holds sRGB, so linear values are encoded before they are shown or multiplied (multiplying
// encoded values is the same product up to the curve's small departure from a power law).
uint8_t LinearToSrgbByte(float v) {
  v = Unit(v);
  const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return ToByte(s);
}

float SrgbToLinear(uint8_t b) {
  const float s = static_cast<float>(b) / 255.0f;
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

bool IsGltf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".gltf" || ext == ".glb";
}

// A texture's file: a relative path below the model's folder as written, or else a file of that
// name beside the model. Nothing outside the model's folder is opened.
std::filesystem::path TexturePath(const std::filesystem::path& dir, const std::string& written) {
  namespace fs = std::filesystem;
  std::string name = written;
  std::replace(name.begin(), name.end(), '\\', '/');
  const fs::path rel = fs::path(name).lexically_normal();
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return {};
  // A regular file whose real path, links followed, lies below the model's folder.
  const auto inside = [&](const fs::path& p) {
    std::error_code e;
    const fs::path real = fs::weakly_canonical(p, e);
    if (e || !fs::is_regular_file(real, e)) return false;
    const auto [r, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    return r == root.end();
  };
  if (!rel.empty() && rel.is_relative() && *rel.begin() != ".." && inside(dir / rel))
    return dir / rel;
  if (!rel.filename().empty() && inside(dir / rel.filename())) return dir / rel.filename();
  return {};
}

int LoadTexture(const aiScene* scene, const aiMaterial* mat, const std::filesystem::path& dir,
                Home& home, std::vector<std::string>& warnings) {
  aiString texPath;
  if (mat->GetTexture(aiTextureType_BASE_COLOR, 0, &texPath) != AI_SUCCESS &&
      mat->GetTexture(aiTextureType_DIFFUSE, 0, &texPath) != AI_SUCCESS)
    return -1;
  int w = 0, h = 0, n = 0;
  unsigned char* px = nullptr;
  std::string where;
  if (const aiTexture* emb = scene->GetEmbeddedTexture(texPath.C_Str())) {
    where = std::string("embedded texture ") + texPath.C_Str();
    if (emb->mHeight == 0) {
      if (emb->mWidth > static_cast<unsigned>(std::numeric_limits<int>::max())) return -1;
      px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(emb->pcData),
                                 static_cast<int>(emb->mWidth), &w, &h, &n, 3);
    } else {
      Texture t;
      t.width = static_cast<int>(emb->mWidth);
      t.height = static_cast<int>(emb->mHeight);
      t.rgb.reserve(static_cast<size_t>(emb->mWidth) * emb->mHeight * 3);
      for (size_t i = 0; i < static_cast<size_t>(emb->mWidth) * emb->mHeight; ++i) {
        t.rgb.push_back(emb->pcData[i].r);
        t.rgb.push_back(emb->pcData[i].g);
        t.rgb.push_back(emb->pcData[i].b);
      }
      home.textures.push_back(std::move(t));
      return static_cast<int>(home.textures.size()) - 1;
    }
  } else {
    const std::filesystem::path p = TexturePath(dir, texPath.C_Str());
    where = p.empty() ? texPath.C_Str() : p.string();
    if (p.empty()) {
      warnings.push_back(std::string("Mesh file texture ") + texPath.C_Str() +
                         " is no file below the model's folder");
      return -1;
    }
    px = stbi_load(p.string().c_str(), &w, &h, &n, 3);
  }
  if (px == nullptr) {
    // The surface keeps the material's colour; the home is still worth walking.
    warnings.push_back("Mesh file texture " + where + " cannot be read: " +
                       (stbi_failure_reason() != nullptr ? stbi_failure_reason() : "?"));
    return -1;
  }
  Texture t;
  t.width = w;
  t.height = h;
  t.rgb.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  stbi_image_free(px);
  home.textures.push_back(std::move(t));
  return static_cast<int>(home.textures.size()) - 1;
}

// Assimp's PLY reader spins for ever on a header that promises more elements than the file can
// hold, so the header is checked against the file's size first: every element takes a byte.
bool PlyHeaderFits(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  // A file that cannot be opened passes too, which leaves the error report to Assimp.
  if (!std::getline(f, magic) || magic.rfind("ply", 0) != 0) return true;  // not a PLY file
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return true;
  unsigned long long total = 0;
  std::string line;
  for (int n = 0; n < 10000 && std::getline(f, line); ++n) {
    if (line.rfind("end_header", 0) == 0) return true;
    std::istringstream in(line);
    std::string word, name, count;
    in >> word >> name >> count;
    if (word != "element") continue;
    unsigned long long c = 0;
    const auto r = std::from_chars(count.data(), count.data() + count.size(), c);
    // Testing c alone first keeps the sum from overflowing, since total is at most size before the
    // addition. In a file of 1000 bytes, 600 vertices pass, but 500 faces after them make 1100 and
    // are refused.
    if (r.ec != std::errc() || c > size || (total += c) > size) {
      error = path + ": its header declares more elements than the file holds";
      return false;
    }
  }
  error = path + ": PLY header without end_header";
  return false;
}

}  // namespace

std::unique_ptr<Home> HomeLoader::Open(const std::string& preset, uint32_t seed,
                                       const std::string& meshFile, std::string& error) {
  return Open(preset, seed, meshFile, MeshFileOptions{}, error);
}

std::unique_ptr<Home> HomeLoader::Open(const std::string& preset, uint32_t seed,
                                       const std::string& meshFile, const MeshFileOptions& options,
                                       std::string& error) {
  if (!meshFile.empty()) return Load(meshFile, options, error);
  HomePreset p;
  if (!HomeGenerator::ParsePreset(preset, p)) {
    error = "unknown preset '" + preset + "' (studio, two-room or larger-floor)";
    return nullptr;
  }
  return HomeGenerator::Generate(p, seed);
}

std::unique_ptr<Home> HomeLoader::Load(const std::string& path, std::string& error) {
  return Load(path, MeshFileOptions{}, error);
}

std::unique_ptr<Home> HomeLoader::Load(const std::string& path, const MeshFileOptions& options,
                                       std::string& error) {
  if (!(options.scale > 0.0f) || !std::isfinite(options.scale)) {
    error = "the scale of a mesh file must be a positive number";
    return nullptr;
  }
  return MeshFileReader::Read(path, MeshFileLimits{}, options, error);
}

std::unique_ptr<Home> HomeLoader::Parse(const std::string& path, const MeshFileLimits& limits,
                                        const MeshFileOptions& options,
                                        std::vector<std::string>& warnings, std::string& error) {
  if (!PlyHeaderFits(path, error)) return nullptr;
  Assimp::Importer importer;
  // No joining of vertices: Assimp joins corners at the same position even when their colours
  // differ, which smears every face-coloured surface into its neighbours.
  const aiScene* scene = AssimpReader::Read(
      importer, path,
      aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_SortByPType, error);
  if (scene == nullptr) return nullptr;
  auto home = std::make_unique<Home>();
  home->name = std::filesystem::path(path).stem().string();
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  const bool gltf = IsGltf(path);
  // Per file material: its texture and its colour. glTF multiplies texture and vertex colours by
  // the base colour factor, in linear light; the product is worked out once here. OBJ's Kd
  // colours a surface without texture or vertex colours; with a map_Kd the texture is the colour
  // (writers put anything in Kd beside it, and a missing Kd reads as Assimp's grey). PLY has no
  // material of its own.
  struct FileMaterial {
    int texture = -1;
    Color32 color{255, 255, 255, 255};                  // as shown
    float factor[3] = {1.0f, 1.0f, 1.0f};               // glTF, linear
    int solid = -1, vertexColored = -1, textured = -1;  // Home materials, made when first used
  };
  std::vector<FileMaterial> fileMats(scene->mNumMaterials);
  for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
    const aiMaterial* mat = scene->mMaterials[m];
    FileMaterial& fm = fileMats[m];
    fm.texture = LoadTexture(scene, mat, dir, *home, warnings);
    aiColor4D c(1.0f, 1.0f, 1.0f, 1.0f);
    if (gltf) {
      if (aiGetMaterialColor(mat, AI_MATKEY_BASE_COLOR, &c) != AI_SUCCESS)
        aiGetMaterialColor(mat, AI_MATKEY_COLOR_DIFFUSE, &c);
      fm.factor[0] = Unit(c.r);
      fm.factor[1] = Unit(c.g);
      fm.factor[2] = Unit(c.b);
      fm.color = {LinearToSrgbByte(c.r), LinearToSrgbByte(c.g), LinearToSrgbByte(c.b), 255};
      if (fm.texture >= 0 && (fm.factor[0] < 1.0f || fm.factor[1] < 1.0f || fm.factor[2] < 1.0f)) {
        Texture t = home->textures[static_cast<size_t>(fm.texture)];
        for (size_t i = 0; i < t.rgb.size(); ++i)
          t.rgb[i] = LinearToSrgbByte(fm.factor[i % 3] * SrgbToLinear(t.rgb[i]));
        home->textures.push_back(std::move(t));
        fm.texture = static_cast<int>(home->textures.size()) - 1;
      }
    } else {
      // Assimp's stand-in for a file without materials is grey; the file said nothing, so its
      // surfaces stay white, as glTF defines a surface without a material.
      aiString name;
      if (mat->Get(AI_MATKEY_NAME, name) != AI_SUCCESS ||
          std::string(name.C_Str()) != AI_DEFAULT_MATERIAL_NAME)
        aiGetMaterialColor(mat, AI_MATKEY_COLOR_DIFFUSE, &c);
      fm.color = {ToByte(c.r), ToByte(c.g), ToByte(c.b), 255};
    }
  }
  const Color32 white{255, 255, 255, 255};
  const auto materialOf = [&](const aiMesh* mesh) {
    const bool colors = mesh->HasVertexColors(0);
    if (mesh->mMaterialIndex >= fileMats.size())  // white, as glTF defines a missing material
      return home->AddMaterial(
          {white, {}, colors ? Pattern::VertexColors : Pattern::Solid, 1.0f, -1});
    FileMaterial& fm = fileMats[mesh->mMaterialIndex];
    if (fm.texture >= 0 && mesh->HasTextureCoords(0)) {
      if (fm.textured < 0)
        fm.textured = home->AddMaterial({white, {}, Pattern::Texture, 1.0f, fm.texture});
      return fm.textured;
    }
    if (colors) {
      if (fm.vertexColored < 0)
        fm.vertexColored = home->AddMaterial({white, {}, Pattern::VertexColors, 1.0f, -1});
      return fm.vertexColored;
    }
    if (fm.solid < 0) fm.solid = home->AddMaterial({fm.color, {}, Pattern::Solid, 1.0f, -1});
    return fm.solid;
  };
  size_t tris = 0;
  for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
    const aiMesh* mesh = scene->mMeshes[mi];
    if ((mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    tris += mesh->mNumFaces;
    if (tris > limits.maxTriangles) {
      error = path + " has more than " + std::to_string(limits.maxTriangles) + " triangles";
      return nullptr;
    }
    if (home->materials.size() >= std::numeric_limits<uint16_t>::max()) {
      error = path + " has more materials than a home can hold";
      return nullptr;
    }
    const int material = materialOf(mesh);
    const bool hasColors = mesh->HasVertexColors(0);
    // The factor is in the texture already where there is one.
    static constexpr float kOne[3] = {1.0f, 1.0f, 1.0f};
    const float* f =
        mesh->mMaterialIndex < fileMats.size() &&
                !(fileMats[mesh->mMaterialIndex].texture >= 0 && mesh->HasTextureCoords(0))
            ? fileMats[mesh->mMaterialIndex].factor
            : kOne;
    const auto base = static_cast<uint32_t>(home->vertices.size());
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const aiVector3D& p = mesh->mVertices[v];
      const Vector3 q = options.up == UpAxis::Z ? Vector3{p.x, p.z, -p.y} : Vector3{p.x, p.y, p.z};
      home->vertices.push_back(q * options.scale);
      if (hasColors) {
        const aiColor4D& c = mesh->mColors[0][v];
        home->vertexColors.push_back(gltf ? Color32{LinearToSrgbByte(f[0] * c.r),
                                                    LinearToSrgbByte(f[1] * c.g),
                                                    LinearToSrgbByte(f[2] * c.b), 255}
                                          : Color32{ToByte(c.r), ToByte(c.g), ToByte(c.b), 255});
      } else {
        home->vertexColors.push_back({255, 255, 255, 255});
      }
      if (mesh->HasTextureCoords(0))
        home->uvs.push_back({mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y});
      else
        home->uvs.push_back({0.0f, 0.0f});
    }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      bool ok = true;
      for (unsigned k = 0; k < 3; ++k) ok = ok && face.mIndices[k] < mesh->mNumVertices;
      if (!ok) continue;
      for (unsigned k = 0; k < 3; ++k) home->indices.push_back(base + face.mIndices[k]);
      home->triangleMaterial.push_back(static_cast<uint16_t>(material));
    }
  }
  if (home->indices.empty()) {
    error = path + " holds no triangles";
    return nullptr;
  }
  return home;
}

}  // namespace sim
