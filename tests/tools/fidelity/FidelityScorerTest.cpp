// The fidelity scorer on clouds made from the ground truth itself: the truth scores full marks,
// and each kind of fault costs the figure it should.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "FidelityScorer.h"
#include "common/TempFolder.h"
#include "sim/HomeGenerator.h"
#include "sim/HomeLoader.h"
#include "sim/SampleHome.h"

namespace fidelity {
namespace {

class FidelityScorerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = sim::HomeGenerator::Generate(sim::HomePreset::Studio, 2).release();
    walk_ = new sim::CameraWalk(*home_, {});
    FidelitySettings fs;
    fs.spacing = 0.04f;
    fs.view.posesPerSecond = 4.0;
    scorer_ = new FidelityScorer(*home_, *walk_, 12.0, fs);
  }
  static void TearDownTestSuite() {
    delete scorer_;
    delete walk_;
    delete home_;
  }

  // The samples the walk saw below the ceiling band, or the ceiling's samples, moved as told,
  // in true colours.
  static std::vector<ScoredPoint> Truth(float along, int colourOffset, bool ceiling) {
    const float top = home_->rooms[0].max.y - 0.06f;
    std::vector<ScoredPoint> out;
    const auto& samples = scorer_->samples();
    for (size_t i = 0; i < samples.size(); ++i) {
      const sim::SurfaceSample& s = samples[i];
      const bool wanted =
          ceiling ? s.ceiling : !s.ceiling && scorer_->seen()[i] && s.position.y < top;
      if (!wanted) continue;
      engine::Color32 c = home_->ColorAt(s.triangle, s.position, s.u, s.v);
      auto add = [&](uint8_t v) {
        return static_cast<uint8_t>(std::clamp(static_cast<int>(v) + colourOffset, 0, 255));
      };
      c = {add(c.r), add(c.g), add(c.b), 255};
      out.push_back({s.position + s.normal * along, c});
    }
    return out;
  }

  static sim::Home* home_;
  static sim::CameraWalk* walk_;
  static FidelityScorer* scorer_;
};
sim::Home* FidelityScorerTest::home_ = nullptr;
sim::CameraWalk* FidelityScorerTest::walk_ = nullptr;
FidelityScorer* FidelityScorerTest::scorer_ = nullptr;

TEST_F(FidelityScorerTest, TheTruthScoresFullMarksAndFaultsCostWhatTheyShould) {
  struct Case {
    const char* what;
    float along;
    int colourOffset;
    double precision, recall, colourError;
  };
  for (const Case& c :
       {Case{"the truth", 0.0f, 0, 1.0, 1.0, 0.0}, Case{"off by 1.5 cm", 0.015f, 0, 1.0, 1.0, 0.0},
        Case{"off by 3 cm", 0.03f, 0, 0.0, 0.0, -1.0},
        Case{"colours 12 levels off", 0.0f, 12, 1.0, 1.0, 12.0}}) {
    const FidelityScore s = scorer_->Score(Truth(c.along, c.colourOffset, false));
    EXPECT_GT(s.seenArea, 10.0) << c.what;
    // Edges and corners of the surface keep the shifted clouds a little off their ideal.
    EXPECT_NEAR(s.precision, c.precision, 0.06) << c.what;
    EXPECT_NEAR(s.recall, c.recall, 0.06) << c.what;
    if (c.colourError >= 0.0) {
      EXPECT_NEAR(s.colourError, c.colourError, 0.5) << c.what;
    }
    EXPECT_EQ(s.ceilingPoints, 0u) << c.what;
  }
  const FidelityScore truth = scorer_->Score(Truth(0.0f, 0, false));
  EXPECT_GT(truth.f, 0.99);
  // Half the cloud gone: precision stays, recall halves.
  std::vector<ScoredPoint> half = Truth(0.0f, 0, false);
  std::vector<ScoredPoint> kept;
  for (size_t i = 0; i < half.size(); ++i)
    if (half[i].position.x < home_->bounds().center.x) kept.push_back(half[i]);
  const FidelityScore h = scorer_->Score(kept);
  EXPECT_GT(h.precision, 0.99);
  EXPECT_LT(h.recall, 0.75);
  EXPECT_GT(h.recall, 0.25);
}

TEST_F(FidelityScorerTest, CeilingShareIsThePointsNearTheCeilingOverAllPoints) {
  const std::vector<ScoredPoint> ceiling = Truth(0.0f, 0, true);
  const FidelityScore s = scorer_->Score(ceiling);
  EXPECT_EQ(s.ceilingPoints, s.points);
  EXPECT_DOUBLE_EQ(s.ceilingShare, 1.0);
  const sim::HomeRoom& r = home_->rooms[0];
  EXPECT_NEAR(s.ceilingCells, (r.max.x - r.min.x) * (r.max.z - r.min.z) / 0.0004, 10.0);
  EXPECT_EQ(s.onCeilingPoints, s.points);
  // The top 5 cm of the walls lie within 5 cm of the ceiling's edge: they count, but are not
  // the ceiling's own; points lower down count for nothing but the total.
  float top = 0.0f;
  for (const ScoredPoint& p : ceiling) top = std::max(top, p.position.y);
  std::vector<ScoredPoint> mixed;
  size_t wallTops = 0;
  for (const sim::SurfaceSample& q : scorer_->samples()) {
    if (q.ceiling || std::fabs(q.normal.y) > 0.5f || q.position.y < top - 1.0f) continue;
    mixed.push_back({q.position, {0, 0, 0, 255}});
    wallTops += q.position.y > top - 0.045f;
  }
  ASSERT_GT(wallTops, 200u);
  const FidelityScore walls = scorer_->Score(mixed);
  EXPECT_NEAR(static_cast<double>(walls.ceilingPoints), static_cast<double>(wallTops),
              0.05 * static_cast<double>(wallTops));
  EXPECT_EQ(walls.onCeilingPoints, 0u);
  const size_t extra = mixed.size() / 3;
  mixed.insert(mixed.end(), ceiling.begin(), ceiling.begin() + static_cast<std::ptrdiff_t>(extra));
  const FidelityScore m = scorer_->Score(mixed);
  EXPECT_EQ(m.onCeilingPoints, extra);
  EXPECT_NEAR(m.ceilingShare,
              static_cast<double>(walls.ceilingPoints + extra) / static_cast<double>(m.points),
              1e-9);
  // Nothing at all: zeros, not a crash.
  const FidelityScore none = scorer_->Score({});
  EXPECT_EQ(none.points, 0u);
  EXPECT_EQ(none.precision, 0.0);
  EXPECT_EQ(none.recall, 0.0);
  EXPECT_EQ(none.f, 0.0);
}

// A mesh-file home is graded against the colours its file gives, and recall is given both over
// what the walk saw and over the whole surface.
TEST(FidelityMeshFileTest, ColourIsTheFilesAndRecallCoversSeenAndWholeSurface) {
  const havrelo::test::TempFolder folder;
  const sim::SampleHome sample(sim::SampleHomeKind::VertexColoredPly);
  std::string path, error;
  ASSERT_TRUE(sample.Write(folder.Path().string(), path, error)) << error;
  const std::unique_ptr<sim::Home> home = sim::HomeLoader::Load(path, error);
  ASSERT_NE(home, nullptr) << error;
  const sim::CameraWalk walk(*home, {});
  FidelitySettings fs;
  fs.spacing = 0.04f;
  fs.view.posesPerSecond = 4.0;
  const FidelityScorer scorer(*home, walk, 6.0, fs);
  std::vector<ScoredPoint> all, seen, grey;
  for (size_t i = 0; i < scorer.samples().size(); ++i) {
    const sim::SurfaceSample& s = scorer.samples()[i];
    const std::optional<sim::SampleColor> c = sample.ColorAt(s.position, 0.0f);
    if (s.ceiling || !c) continue;
    all.push_back({s.position, c->color});
    grey.push_back({s.position, {153, 141, 123, 255}});
    if (scorer.seen()[i]) seen.push_back(all.back());
  }
  const FidelityScore a = scorer.Score(all), b = scorer.Score(seen), g = scorer.Score(grey);
  EXPECT_LT(a.colourError, 1.0);
  EXPECT_GT(g.colourError, 30.0);
  // Samples on the edges between two colours are left out of the clouds, a few per cent.
  EXPECT_GT(a.recall, 0.93);
  EXPECT_GT(a.recallWhole, 0.93);
  EXPECT_GT(b.recall, 0.93);
  const double seenShare = b.seenArea / b.wholeArea;
  EXPECT_LT(seenShare, 0.9);  // a short walk: part of the room is never in view
  EXPECT_NEAR(b.recallWhole, seenShare * b.recall, 0.03);
  EXPECT_NEAR(b.fWhole, 2 * b.precision * b.recallWhole / (b.precision + b.recallWhole), 1e-9);
}

}  // namespace
}  // namespace fidelity
