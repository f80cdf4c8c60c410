#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/HeadlessGlContext.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Input::Reset();
    canvas = scene.CreateNode("Canvas");
    canvas->AddComponent<Canvas>();
    page = scene.CreateNode("Page", canvas);
    auto* button = scene.CreateNode("Button", page)->AddComponent<Button>();
    button->text = "Go";
    button->anchorMin = {0, 0};
    button->anchorMax = {1, 0};
    button->offsetMin = {20, 30};
    // With both x anchors apart and both y anchors at 0, the button spans the width less 20 on
    // each side and stands between y 30 and 110. At 540 by 960 its centre is (270, 70).
    button->offsetMax = {-20, 110};
    // A listener that keeps its own count, as scene wiring does.
    button->onClick.AddListener([this, own = 0]() mutable { clicks = ++own; });
    // The local variable hides the member of the same name, hence the explicit this.
    this->button = button;
  }
  void TearDown() override { Input::Reset(); }

  Scene scene;
  SceneNode* canvas = nullptr;
  SceneNode* page = nullptr;
  Button* button = nullptr;
  // Last value written by the button's listener. The listener counts in its own captured variable,
  // so this reaches 2 only if the same stored state is used for both calls.
  int clicks = 0;
};

TEST_F(GuiTest, AnchorsAndOffsetsScaleWithTheScreenWidth) {
  GuiSystem gui;
  gui.Layout(scene, 1080, 1920);  // twice the reference width
  EXPECT_EQ(button->screenRect(), (Rect{40, 60, 1000, 160}));
  auto* label = scene.CreateNode("Caption", button->node().parent())->AddComponent<Label>();
  // Anchored to the middle of the top edge: the centre lies at (270, 960 - 50), so a 200 by 40 box
  // starts at (170, 890).
  label->SetAnchoredBox({0.5f, 1.0f}, {0, -50}, {200, 40});
  auto* inner = scene.CreateNode("Inner", &label->node())->AddComponent<Panel>();
  inner->SetStretch(10, 5, 10, 5);
  gui.Layout(scene, 540, 960);
  EXPECT_EQ(label->screenRect(), (Rect{170, 890, 200, 40}));
  EXPECT_EQ(inner->screenRect(), (Rect{180, 895, 180, 30}));
  Rect found;
  ASSERT_TRUE(gui.FindControl("Inner", found));
  EXPECT_EQ(found, inner->screenRect());

  // Fitting a page to a safe area through anchors, as a safe-area component does.
  Application::SetScreenSize(540, 960);
  Screen::SetSafeArea({0, 40, 540, 880});
  const Rect safe = Screen::safeArea();
  // Gives the page a rectangle of its own, so the button is now placed against the safe area
  // instead of the full canvas and its lower edge rises from 30 to 70.
  auto* fitted = page->AddComponent<UIElement>();
  fitted->anchorMin = {safe.x / 540.0f, safe.y / 960.0f};
  fitted->anchorMax = {safe.xMax() / 540.0f, safe.yMax() / 960.0f};
  gui.Layout(scene, 540, 960);
  EXPECT_FLOAT_EQ(button->screenRect().y, 40.0f + 30.0f);
  // The safe area is static state and would otherwise carry over into later tests.
  Screen::ClearSafeArea();
  EXPECT_EQ(Screen::safeArea(), (Rect{0, 0, 540, 960}));
}

TEST_F(GuiTest, AFittedCanvasScalesByTheSmallerRatio) {
  GuiSystem gui;
  canvas->GetComponent<Canvas>()->fitReference = true;
  gui.Layout(scene, 1080, 2340);  // a tall phone: the width decides, as without fitting
  EXPECT_EQ(button->screenRect(), (Rect{40, 60, 1000, 160}));
  // The ratios are 1920 / 540, about 3.56, and 480 / 960 = 0.5. The smaller one applies, so the 20
  // unit margins become 10 pixels and the button is 1900 wide.
  gui.Layout(scene, 1920, 480);  // a wide window: half the reference height
  EXPECT_FLOAT_EQ(canvas->GetComponent<Canvas>()->scaleFactor(), 0.5f);
  EXPECT_EQ(button->screenRect(), (Rect{10, 15, 1900, 40}));
}

TEST_F(GuiTest, PointerOverFollowsShownTouchCatchingControlsAndOpenDialogs) {
  GuiSystem gui;
  auto* label = scene.CreateNode("Label", page)->AddComponent<Label>();
  label->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {300, 60});
  gui.Layout(scene, 540, 960);
  struct Case {
    Vector2 point;
    bool over;
  };
  // The points lie on the button, on the label, which lets touches through, and on empty canvas.
  for (const Case& c : {Case{{270, 70}, true}, Case{{270, 480}, false}, Case{{5, 5}, false}})
    EXPECT_EQ(gui.IsPointerOver(c.point), c.over) << c.point.x << "," << c.point.y;

  Input::FingerDown(0, {270, 70});
  Input::BeginFrame();
  EXPECT_TRUE(EventSystem::IsPointerOverGameObject());
  page->SetActive(false);
  gui.Layout(scene, 540, 960);
  EXPECT_FALSE(EventSystem::IsPointerOverGameObject());
  // FindControl needs an lvalue to write to; the temporary Rect only fills that place and is not
  // read.
  EXPECT_FALSE(gui.FindControl("Button", *std::make_unique<Rect>()));

  auto* dialog = scene.CreateNode("Dialog", canvas)->AddComponent<Dialog>();
  dialog->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {400, 300});
  gui.Layout(scene, 540, 960);
  EXPECT_TRUE(gui.IsPointerOver({5, 5}));  // a dialog takes every touch
}

class GuiDrawTest : public GuiTest {
 protected:
  void SetUp() override {
    // The base builds the scene that the drawing tests share, and the context must exist before
    // the GUI sets up its drawing.
    GuiTest::SetUp();
    std::string error;
    ASSERT_TRUE(context.Create(540, 960, &error)) << error;
    ASSERT_TRUE(gui.Initialize());
  }
  void Frame() {
    Input::BeginFrame();
    gui.DispatchEvents();
    gui.Layout(scene, 540, 960);
    gui.Draw(540, 960, 1.0f / 30.0f);
  }
  // Press and release get a frame each. Frame dispatches events before it draws, so an event
  // raised while drawing the release frame reaches its listeners in the extra third frame.
  void Tap(Vector2 p) {
    Input::FingerDown(0, p);
    Frame();
    Input::FingerUp(0, p);
    Frame();
    Frame();
  }
  // Declared before gui so that it is destroyed after it, while GL objects can still be released.
  HeadlessGlContext context;
  GuiSystem gui;
};

TEST_F(GuiDrawTest, TapClicksAShownButtonOnceAndNothingUnderADialog) {
  // The button needs one layout before its screenRect can be used as a tap target.
  Frame();
  Tap(button->screenRect().center());
  EXPECT_EQ(clicks, 1);
  // Idle frames must not repeat the click; the count would otherwise exceed 2 after the next tap.
  for (int i = 0; i < 10; ++i) Frame();
  Tap(button->screenRect().center());  // the same button again
  EXPECT_EQ(clicks, 2);
  Tap({270, 600});  // beside it
  EXPECT_EQ(clicks, 2);
  button->interactable = false;
  Tap(button->screenRect().center());
  EXPECT_EQ(clicks, 2);
  button->interactable = true;

  auto* dialog = scene.CreateNode("Dialog", canvas)->AddComponent<Dialog>();
  dialog->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {400, 300});
  auto* ok = scene.CreateNode("Ok", &dialog->node())->AddComponent<Button>();
  ok->SetAnchoredBox({0.5f, 0.0f}, {0, 60}, {200, 70});
  int okClicks = 0;
  ok->onClick.AddListener([&okClicks] { ++okClicks; });
  Frame();
  // The dialog covers x 70 to 470 and y 330 to 630, so this tap at (270, 70) is outside its box
  // and is still blocked.
  Tap(button->screenRect().center());
  EXPECT_EQ(clicks, 2);
  Tap(ok->screenRect().center());
  EXPECT_EQ(okClicks, 1);
  dialog->node().SetActive(false);
  Tap(button->screenRect().center());
  EXPECT_EQ(clicks, 3);
}

// A click that opens a page swallows the second half of a double click: it neither clicks the
// control that appeared under the pointer nor reaches the view behind. A double click on a
// control that stays clicks it twice, and a later tap on the new page acts.
TEST_F(GuiDrawTest, ADoubleClickThatOpensAPageActsOnce) {
  SceneNode* next = scene.CreateNode("Next", canvas);
  next->SetActive(false);
  auto* other = scene.CreateNode("Other", next)->AddComponent<Button>();
  other->SetStretch(20, 30, 20, 850);  // where the first page's button is
  int otherClicks = 0;
  other->onClick.AddListener([&otherClicks] { ++otherClicks; });
  button->onClick.AddListener([this, next] {
    if (clicks == 2) {  // the second click opens the next page
      page->SetActive(false);
      next->SetActive(true);
    }
  });
  Frame();
  const Vector2 p = button->screenRect().center();
  auto press = [&] {
    Input::FingerDown(0, p);
    Frame();
  };
  auto release = [&] {
    Input::FingerUp(0, p);
    Frame();
  };
  press();
  release();
  Frame();
  EXPECT_EQ(clicks, 1);
  // The same control stays under the pointer: both halves click.
  press();
  release();
  Frame();
  EXPECT_EQ(clicks, 2);
  ASSERT_TRUE(next->activeSelf());
  // The page changed: the third press, as quick, is swallowed while it lasts.
  press();
  EXPECT_TRUE(gui.IsSwallowingTouch());
  EXPECT_TRUE(EventSystem::IsPointerOverGameObject());
  release();
  Frame();
  EXPECT_EQ(otherClicks, 0);
  EXPECT_FALSE(gui.IsSwallowingTouch());
  for (int i = 0; i < 15; ++i) Frame();  // half a second later: a tap of its own
  Tap(p);
  EXPECT_EQ(otherClicks, 1);
  EXPECT_EQ(clicks, 2);
}

// A limited field stops taking text at its limit in UTF-16 units, as typed and as pasted, and
// never shows more. (The GUI library takes characters of the basic plane only: it turns others,
// such as emoji, into U+FFFD as they are typed.)
TEST_F(GuiDrawTest, AFieldStopsAtItsCharacterLimit) {
  auto* field = scene.CreateNode("Name", page)->AddComponent<InputField>();
  field->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {400, 64});
  field->characterLimit = 5;
  Frame();
  Tap(field->screenRect().center());
  ASSERT_TRUE(field->isFocused);
  Input::Text("abc");
  Frame();
  Input::Text("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97" "e");  // pasted: three CJK and a letter
  Frame();
  Frame();
  EXPECT_EQ(field->text, "abc\xE4\xB8\xAD\xE6\x96\x87");
  Input::KeyDown(KeyCode::Backspace);
  Frame();
  Input::KeyUp(KeyCode::Backspace);
  Frame();
  Input::Text("xy");
  Frame();
  Frame();
  EXPECT_EQ(field->text, "abc\xE4\xB8\xADx");
}

// Names show as typed: characters the main font lacks are drawn from the installed fonts that
// have them (Chinese from Noto CJK), baked once a text shows them.
TEST_F(GuiDrawTest, TextsDrawCharactersTheMainFontLacks) {
  auto* label = scene.CreateNode("Name", page)->AddComponent<Label>();
  label->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {400, 64});
  const char32_t zhong = 0x4E2D, e = 0xE9;
  Frame();
  EXPECT_TRUE(gui.CanDraw(e));
  EXPECT_FALSE(gui.CanDraw(zhong));
  label->text = "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9";
  Frame();
  Frame();
  EXPECT_TRUE(gui.CanDraw(zhong));
  EXPECT_TRUE(gui.CanDraw(0x6587));
  EXPECT_TRUE(gui.CanDraw(e));
}

// A name with an emoji shows the emoji (in the outline of an installed font that has it), on the
// line where the letters stand: the library alone keeps characters in 16 bits and would show a
// replacement mark for any character beyond the basic plane.
TEST_F(GuiDrawTest, TextsDrawCharactersBeyondTheBasicPlane) {
  page->SetActive(false);
  struct Ink {
    int count = 0, top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
  };
  std::vector<Label*> labels;
  const std::vector<std::string> texts = {
      "\xF0\x9F\x8C\x99",  // U+1F319, crescent moon
      "\xEF\xBF\xBD",      // U+FFFD, the replacement mark
      "O",
      "a\xF0\x9F\x8C\x99" "b",
      "ab",
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    auto* label = scene.CreateNode("Text", canvas)->AddComponent<Label>();
    label->SetAnchoredBox({0.5f, 1.0f}, {0, -100.0f - 150.0f * static_cast<float>(i)}, {400, 120});
    label->fontSize = 60;
    label->color = {1, 1, 1, 1};
    label->text = texts[i];
    labels.push_back(label);
  }
  Frame();
  Frame();
  std::vector<uint8_t> px;
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), 540, 960, px));
  // The pixels' rows are top first, the rectangles' y upwards.
  auto inked = [&](int x, int y) {
    return px[(static_cast<size_t>(959 - y) * 540u + static_cast<size_t>(x)) * 4u] > 128;
  };
  auto inkIn = [&](const Rect& r) {
    Ink ink;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x)
        if (inked(x, y)) {
          ++ink.count;
          ink.top = std::min(ink.top, y);
          ink.bottom = std::max(ink.bottom, y);
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
        }
    return ink;
  };
  std::vector<Ink> ink;
  std::vector<std::vector<uint8_t>> shapes;
  for (Label* l : labels) {
    ink.push_back(inkIn(l->screenRect()));
    std::vector<uint8_t> shape;  // the ink relative to the label, to compare two labels' texts
    const Rect r = l->screenRect();
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x)
        shape.push_back(inked(x, y) ? 1 : 0);
    shapes.push_back(std::move(shape));
  }
  EXPECT_TRUE(gui.CanDraw(0x1F319));
  EXPECT_GT(ink[0].count, 200);
  EXPECT_TRUE(shapes[0] != shapes[1]) << "the emoji shows as the replacement mark";
  // On the letters' line: its middle within a fifth of the letter's height of an O's.
  const float letterMiddle = 0.5f * static_cast<float>(ink[2].top + ink[2].bottom) -
                             labels[2]->screenRect().y;
  const float moonMiddle = 0.5f * static_cast<float>(ink[0].top + ink[0].bottom) -
                           labels[0]->screenRect().y;
  EXPECT_NEAR(moonMiddle, letterMiddle, 0.2f * static_cast<float>(ink[2].bottom - ink[2].top));
  // Between letters it takes its own width.
  EXPECT_GT(ink[3].right - ink[3].left, ink[4].right - ink[4].left + (ink[0].right - ink[0].left));
}

// A press on a row of a list clicks it unless the finger moves past the slop, which is in the
// canvas's units: on a screen twice as dense the finger may wander twice as many pixels, and the
// list scrolls by as many units as on the reference screen.
TEST_F(GuiDrawTest, AListRowTapsWithinTheSlopAndScrollsBeyondIt) {
  auto* list = scene.CreateNode("List", page)->AddComponent<ScrollList>();
  list->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {400, 300});
  list->contentHeight = 1000;
  auto* row = scene.CreateNode("Row", &list->node())->AddComponent<Button>();
  row->SetAnchoredBox({0.5f, 1.0f}, {0, -100}, {300, 80});  // a row near the top
  int rowClicks = 0;
  row->onClick.AddListener([&rowClicks] { ++rowClicks; });
  for (const int density : {1, 2}) {
    const int w = 540 * density, h = 960 * density;
    auto frame = [&] {
      Input::BeginFrame();
      gui.DispatchEvents();
      gui.Layout(scene, w, h);
      gui.Draw(w, h, 1.0f / 30.0f);
    };
    const struct {
      float moved;  // reference pixels
      bool clicks;
    } cases[] = {{6.0f, true}, {30.0f, false}};
    for (const auto& c : cases) {
      list->scroll = 0.0f;
      for (int i = 0; i < 15; ++i) frame();  // apart from the last tap
      frame();
      const Vector2 at = row->screenRect().center();
      const Vector2 to = at + Vector2{0.0f, c.moved * static_cast<float>(density)};
      const int before = rowClicks;
      Input::FingerDown(0, at);
      frame();
      Input::FingerMove(0, (at + to) * 0.5f);
      frame();
      Input::FingerMove(0, to);
      frame();
      Input::FingerUp(0, to);
      frame();
      frame();
      EXPECT_EQ(rowClicks - before, c.clicks ? 1 : 0) << density << "x, moved " << c.moved;
      if (!c.clicks) {
        EXPECT_GT(list->scroll, 10.0f) << density << "x";
      }
    }
  }
}

// The wheel over a list scrolls it and makes no pinch; elsewhere it stays a pinch for the view.
TEST_F(GuiDrawTest, TheWheelScrollsTheListUnderThePointer) {
  auto* list = scene.CreateNode("List", page)->AddComponent<ScrollList>();
  list->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {400, 300});
  list->contentHeight = 1000;
  Frame();
  const Vector2 over = list->screenRect().center();
  Input::MouseMove(over);
  Input::MouseWheel(-2.0f, over);  // down: the rows below come up
  Frame();
  EXPECT_EQ(Input::touchCount(), 0);
  Frame();
  EXPECT_FLOAT_EQ(list->scroll, 96.0f);
  Input::MouseWheel(1.0f, over);
  Frame();
  Frame();
  EXPECT_FLOAT_EQ(list->scroll, 48.0f);
  Input::MouseWheel(1.0f, {270, 900});  // beside the list: a pinch
  Frame();
  EXPECT_EQ(Input::touchCount(), 2);
  EXPECT_FLOAT_EQ(list->scroll, 48.0f);
}

TEST_F(GuiDrawTest, InputFieldReportsChangesAndTheEndOfEditing) {
  auto* field = scene.CreateNode("Token", page)->AddComponent<InputField>();
  field->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {400, 64});
  field->masked = true;
  std::vector<std::string> changes, ends;
  field->onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
  field->onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });
  Frame();
  Tap(field->screenRect().center());
  EXPECT_TRUE(field->isFocused);
  Input::Text("ab");
  Frame();
  Frame();
  Input::Text("c");
  Frame();
  Frame();
  EXPECT_EQ(field->text, "abc");
  ASSERT_FALSE(changes.empty());
  // Only the last change is checked, because the number of notifications per piece of text is left
  // open. Masking does not alter the reported text.
  EXPECT_EQ(changes.back(), "abc");
  EXPECT_TRUE(ends.empty());
  Tap({270, 800});  // elsewhere: editing ends
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], "abc");
  EXPECT_FALSE(field->isFocused);
}

// The scanning view: a second camera draws the cloud into an off-screen target that a full-screen
// image shows over the first camera's view.
TEST_F(GuiDrawTest, OffScreenTargetShownByAFullScreenImage) {
  Application::SetScreenSize(540, 960);
  GlRenderer renderer;
  ASSERT_TRUE(renderer.Initialize());
  auto* mainCam = scene.CreateNode("ArCamera")->AddComponent<Camera>();
  mainCam->backgroundColor = {0, 0, 1, 1};  // blue where nothing covers it
  mainCam->cullingMask = 1 << 0;
  RenderTexture target(540, 960);
  auto* viewNode = scene.CreateNode("Camera3DView");
  auto* view = viewNode->AddComponent<Camera>();
  view->SetTargetTexture(&target);
  view->cullingMask = 1 << 8;
  view->backgroundColor = {0, 0, 0, 0};
  // The mesh is given a raw pointer into this vector, so it must not be resized while the mesh is
  // drawn.
  std::vector<PointVertex> storage(1, PointVertex{{0, 0, 3}, {255, 0, 0, 255}});
  auto mesh = std::make_shared<PointMesh>("Point Cloud");
  mesh->SetVertexSource(storage.data(), 1);
  mesh->SetVertexCount(1);
  auto* cloud = scene.CreateNode("Cloud");
  cloud->SetLayer(8);  // only the second camera sees it
  auto* r = cloud->AddComponent<PointMeshRenderer>();
  r->SetMesh(mesh);
  r->SetMaterial(&PointMaterials::Big());
  auto* image = scene.CreateNode("RawImage", canvas)->AddComponent<Image>();
  image->renderTexture = &target;
  // Hides the button so that only the image and the cameras decide the pixels.
  page->SetActive(false);

  // The GUI is drawn last, over the cameras' output, and by then the target already holds this
  // frame's cloud.
  auto frame = [&] {
    gui.Layout(scene, 540, 960);
    renderer.Render(scene, 540, 960, context.framebuffer());
    gui.Draw(540, 960, 1.0f / 30.0f);
  };
  frame();
  ASSERT_NE(target.nativeHandle(), 0u);
  std::vector<uint8_t> px;
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), 540, 960, px));
  // Four bytes per pixel: row 480, column 270 gives byte 1,037,880 for red, and two bytes further
  // is blue.
  const size_t centre = (480u * 540u + 270u) * 4u;
  EXPECT_GT(px[centre], 200);  // the cloud point, through the image
  EXPECT_LT(px[centre + 2], 60);
  // Where the second camera drew nothing its clear is transparent: the first camera shows.
  EXPECT_GT(px[(10u * 540u + 10u) * 4u + 2], 200);

  image->node().SetActive(false);
  frame();
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), 540, 960, px));
  EXPECT_GT(px[centre + 2], 200);  // only the first camera's blue is left
}


// Name plates over the 3D view: a canvas kept as an image while neither its drawing nor the view
// under it changes. Whatever changes, the frames after it show exactly what drawing everything
// again shows: the image is never stale.
TEST_F(GuiDrawTest, AKeptCanvasShowsEveryChangeOfItsDrawingAndOfTheViewUnderIt) {
  Application::SetScreenSize(540, 960);
  GlRenderer renderer;
  ASSERT_TRUE(renderer.Initialize());
  auto* cam = scene.CreateNode("Camera")->AddComponent<Camera>();
  cam->backgroundColor = {0.1f, 0.3f, 0.2f, 1};
  SceneNode* platesNode = scene.CreateNode("Plates");
  auto* plates = platesNode->AddComponent<Canvas>();
  plates->sortOrder = -1;
  plates->cacheDrawing = true;
  auto* plate = scene.CreateNode("Plate", platesNode)->AddComponent<Panel>();
  plate->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {200, 60});
  plate->color = {0.15f, 0.17f, 0.22f, 0.85f};
  plate->cornerRadius = 8;
  auto* name = scene.CreateNode("Name", &plate->node())->AddComponent<Label>();
  name->SetStretch(8, 5, 8, 5);
  name->text = "Kitchen Light Off";
  name->fontSize = 15;

  std::vector<uint8_t> px;
  // Drawn as the host draws: the view reaches the framebuffer only when the interface asks for it.
  auto frame = [&] {
    gui.Layout(scene, 540, 960);
    const unsigned fb = context.framebuffer();
    renderer.Render(scene, 540, 960, fb, false);
    gui.DrawOver(renderer, fb, 540, 960, 1.0f / 30.0f);
    EXPECT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), 540, 960, px));
    return px;
  };
  // The same frame with every canvas drawn.
  auto drawnAgain = [&] {
    plates->cacheDrawing = false;
    std::vector<uint8_t> all = frame();
    EXPECT_FALSE(gui.drewFromKeptImage());
    plates->cacheDrawing = true;
    return all;
  };
  auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i += 4)
      n += std::memcmp(&a[i], &b[i], 4) != 0 ? 1 : 0;
    return n;
  };

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}},
      {"the text", [&] { name->text = "Kitchen Light 42%"; }},
      {"one character", [&] { name->text = "Kitchen Light 43%"; }},
      {"the plate dimmed", [&] { plate->color.a = 0.45f; }},
      {"the text dimmed", [&] { name->color.a = 0.6f; }},
      {"the plate moved",
       [&] {
         plate->SetAnchoredBox({0.5f, 0.5f}, {3, -40}, {200, 60});
       }},
      {"the view under it",
       [&] {
         cam->backgroundColor = {0.4f, 0.1f, 0.1f, 1};
       }},
      {"a page over it", [&] { page->SetActive(!page->activeSelf()); }},
      {"the plate hidden", [&] { plate->node().SetActive(false); }},
      {"the plate shown again", [&] { plate->node().SetActive(true); }},
  };
  for (const Change& c : changes) {
    // Shown from the image before the change.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(gui.drewFromKeptImage(), plate->node().activeSelf()) << c.what;
    c.apply();
    // The frame of the change, the one that keeps the image again and one shown from it.
    std::vector<std::vector<uint8_t>> shots;
    for (int i = 0; i < 3; ++i) shots.push_back(frame());
    EXPECT_EQ(gui.drewFromKeptImage(), plate->node().activeSelf()) << c.what;
    const std::vector<uint8_t> truth = drawnAgain();
    for (size_t i = 0; i < shots.size(); ++i)
      EXPECT_EQ(differing(shots[i], truth), 0) << c.what << ", frame " << i;
  }
  // The plate itself shows: its pixels differ from the view's.
  plate->node().SetActive(false);
  const std::vector<uint8_t> bare = drawnAgain();
  plate->node().SetActive(true);
  EXPECT_GT(differing(frame(), bare), 1000);
}

}  // namespace
}  // namespace engine
