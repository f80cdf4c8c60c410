#pragma once
// What the app says on screen when it starts with something it cannot use: a home (mesh file)
// that cannot be opened gets a page of its own naming the file and the reason, instead of an
// empty window; a data folder that cannot be written gets a notice over every page, with its
// path, before the user does work that could not be saved. Frame thread only.

#include <filesystem>
#include <string>

namespace engine {
class Scene;
class SceneNode;
}  // namespace engine

namespace havrelo {

// The whole scene of a start without a home: one page with `error`, and a quit button.
void BuildCannotOpenHomePage(engine::Scene& scene, const std::string& error);

// Why nothing can be saved in `folder` (made, written, flushed and removed as a save would), or
// "" when it can be written.
std::string DataFolderProblem(const std::filesystem::path& folder);

// A notice across the top of `safeArea`, above the pages, saying `text`.
void BuildDataFolderNotice(engine::SceneNode& safeArea, const std::string& text);

}  // namespace havrelo
