#include "sim/HomeLoader.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb/stb_image.h>

#include "sim/HomeGenerator.h"

namespace sim {
namespace {

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

int LoadTexture(const aiScene* scene, const aiMaterial* mat, const std::filesystem::path& dir,
                Home& home) {
  aiString texPath;
  if (mat->GetTexture(aiTextureType_DIFFUSE, 0, &texPath) != AI_SUCCESS) return -1;
  int w = 0, h = 0, n = 0;
  unsigned char* px = nullptr;
  if (const aiTexture* emb = scene->GetEmbeddedTexture(texPath.C_Str())) {
    if (emb->mHeight == 0) {
      px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(emb->pcData),
                                 static_cast<int>(emb->mWidth), &w, &h, &n, 3);
    } else {
      Texture t;
      t.width = static_cast<int>(emb->mWidth);
      t.height = static_cast<int>(emb->mHeight);
      for (unsigned i = 0; i < emb->mWidth * emb->mHeight; ++i) {
        t.rgb.push_back(emb->pcData[i].r);
        t.rgb.push_back(emb->pcData[i].g);
        t.rgb.push_back(emb->pcData[i].b);
      }
      home.textures.push_back(std::move(t));
      return static_cast<int>(home.textures.size()) - 1;
    }
  } else {
    // Only files beside the model; a texture path cannot point elsewhere.
    const std::filesystem::path p = dir / std::filesystem::path(texPath.C_Str()).filename();
    px = stbi_load(p.string().c_str(), &w, &h, &n, 3);
  }
  if (px == nullptr) return -1;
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
  if (!meshFile.empty()) return Load(meshFile, error);
  HomePreset p;
  if (!HomeGenerator::ParsePreset(preset, p)) {
    error = "unknown preset '" + preset + "' (studio, two-room or larger-floor)";
    return nullptr;
  }
  return HomeGenerator::Generate(p, seed);
}

std::unique_ptr<Home> HomeLoader::Parse(const std::string& path, const MeshFileLimits& limits,
                                        std::string& error) {
  if (!PlyHeaderFits(path, error)) return nullptr;
  Assimp::Importer importer;
  const aiScene* scene =
      importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                  aiProcess_PreTransformVertices | aiProcess_SortByPType);
  if (scene == nullptr || scene->mRootNode == nullptr) {
    error = std::string("cannot read ") + path + ": " + importer.GetErrorString();
    return nullptr;
  }
  auto home = std::make_unique<Home>();
  home->name = std::filesystem::path(path).stem().string();
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::vector<int> matIds(scene->mNumMaterials, -1);
  std::vector<int> texIds(scene->mNumMaterials, -1);
  for (unsigned m = 0; m < scene->mNumMaterials; ++m)
    texIds[m] = LoadTexture(scene, scene->mMaterials[m], dir, *home);
  const int vcMat = home->AddMaterial({{255, 255, 255, 255}, {}, Pattern::VertexColors, 1.0f, -1});
  size_t tris = 0;
  for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
    const aiMesh* mesh = scene->mMeshes[mi];
    if ((mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    tris += mesh->mNumFaces;
    if (tris > limits.maxTriangles) {
      error = path + " has more than " + std::to_string(limits.maxTriangles) + " triangles";
      return nullptr;
    }
    int material;
    const bool hasColors = mesh->HasVertexColors(0);
    const int tex = mesh->mMaterialIndex < texIds.size() ? texIds[mesh->mMaterialIndex] : -1;
    const bool textured = !hasColors && tex >= 0 && mesh->HasTextureCoords(0);
    if (hasColors) {
      material = vcMat;
    } else if (textured) {
      material = home->AddMaterial({{255, 255, 255, 255}, {}, Pattern::Texture, 1.0f, tex});
    } else {
      unsigned mIdx = mesh->mMaterialIndex;
      if (mIdx < matIds.size() && matIds[mIdx] < 0) {
        aiColor4D c(0.8f, 0.8f, 0.8f, 1.0f);
        aiGetMaterialColor(scene->mMaterials[mIdx], AI_MATKEY_COLOR_DIFFUSE, &c);
        matIds[mIdx] = home->AddMaterial(
            {{ToByte(c.r), ToByte(c.g), ToByte(c.b), 255}, {}, Pattern::Solid, 1.0f, -1});
      }
      material = mIdx < matIds.size() ? matIds[mIdx] : vcMat;
    }
    const auto base = static_cast<uint32_t>(home->vertices.size());
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const aiVector3D& p = mesh->mVertices[v];
      home->vertices.push_back({p.x, p.y, p.z});
      if (hasColors) {
        const aiColor4D& c = mesh->mColors[0][v];
        home->vertexColors.push_back({ToByte(c.r), ToByte(c.g), ToByte(c.b), 255});
      } else {
        home->vertexColors.push_back({200, 200, 200, 255});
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
