/*
 * Builds two pieces of interface from kit controls and tests a folder by really writing to it. The
 * page and the notice only lay out the text they are handed, while the folder test returns such a
 * text. The three share no state, and which of them to use is left to the caller.
 */
#include "app/StartProblems.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/Icons.h"
#include "kit/PageKit.h"

namespace havrelo {

using engine::SceneNode;
using engine::TextAlign;

void BuildCannotOpenHomePage(engine::Scene& scene, const std::string& error) {
  scene.CreateNode("Icons")->AddComponent<IconSet>();
  SceneNode* canvasNode = scene.CreateNode("Canvas");
  canvasNode->AddComponent<engine::Canvas>()->fitReference = true;
  SceneNode* page = kit::Page(*canvasNode, "CannotOpenHomePage");
  kit::IconImage(*page, "CannotOpenHomeIcon", Icon::Home, kit::Box({0.5f, 0.74f}, {0, 0}, {72, 72}),
                 look::Danger);
  kit::Text(*page, "CannotOpenHomeTitle", {{0, 0.62f}, {1, 0.62f}, {24, -24}, {-24, 24}},
            "This home cannot be opened", look::Title, look::Text, TextAlign::Center);
  engine::Label* why =
      kit::Text(*page, "CannotOpenHomeText", {{0, 0.25f}, {1, 0.58f}, {32, 0}, {-32, 0}}, error,
                look::Body, look::TextSecondary, TextAlign::Center);
  // Without vertical centring a long reason reads down from the top of its box, just under the
  // title.
  why->centerVertically = false;
  kit::Button(*page, "QuitButton", kit::Bottom(88, look::ButtonHeight), "Quit",
              kit::ButtonKind::Primary, [] { engine::Application::Quit(); });
}

std::string DataFolderProblem(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A folder that already exists is no error here.
  if (ec) return ec.message();
  const std::filesystem::path probe = folder / ".write-probe";
  // O_TRUNC accepts a probe left behind by an interrupted run.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  // The flush brings out errors that a buffered write can still hide; it is skipped when the write
  // failed.
  const bool written = ::write(fd, "x", 1) == 1 && ::fsync(fd) == 0;
  // Kept now because close and unlink may overwrite errno.
  const int writeErrno = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return written ? std::string() : std::strerror(writeErrno);
}

void BuildDataFolderNotice(SceneNode& safeArea, const std::string& text) {
  SceneNode* notice = kit::Group(safeArea, "DataFolderNotice", kit::Top(8, 96));
  kit::Card(*notice, "DataFolderNoticeCard", kit::Fill(), look::Danger);
  engine::Label* label = kit::Text(*notice, "DataFolderNoticeText", kit::Fill(16, 8, 16, 8), text,
                                   look::Body, look::Text, TextAlign::Left);
  label->centerVertically = false;
}

}  // namespace havrelo
