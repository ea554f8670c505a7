// Bad content in the scene: each case gives one clear warning, the frame is still drawn, and
// what can be drawn is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "RenderTestSupport.h"
#include "platform/Platform.h"
#include "platform/draw/MeshData.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIImage.h"

// Puts faulty content into a scene and checks both the log and the pixels. Each scene case adds
// its objects to a new engine, steps it once and renders it, so the warning and the surviving
// picture come from the same frame. These cases borrow one shared renderer and are skipped with
// its reason when there is none. The last case works from outside: it runs the guide program as a
// child with an environment built on environ, then judges it by exit status, stderr and the files
// it leaves.
extern char** environ;

namespace {

constexpr int kW = 320, kH = 240;

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_ = render_test::SharedRenderer(&why_);
    // A skip in SetUp returns at once and keeps the test body from running, so no case meets the
    // null e_ and canvas_.
    if (!renderer_) GTEST_SKIP() << why_;
    engine::EngineSettings s;
    s.screenWidth = kW;
    s.screenHeight = kH;
    s.persistentDataPath = ::testing::TempDir() + "/render-bad-input";
    e_ = engine::MakeEngine(s);
    canvas_ = e_->CreateObject("Canvas");
    canvas_->AddComponent<engine::Canvas>();
  }
  engine::SceneObject* Panel(const char* name, engine::Vector2 size) {
    engine::SceneObject* o = e_->CreateObject(name, canvas_);
    o->AddComponent<engine::LayoutRect>()->sizeDelta = size;
    return o;
  }
  engine::FrameImage Frame() {
    e_->Step();
    return render_test::Render(*renderer_, *e_, kW, kH);
  }
  // Whether a log line begins with `text`.
  bool Logged(const std::string& text) const {
    // The match is by prefix, so a line may go on after the text; repeated lines are not counted.
    for (const auto& l : e_->Log().Lines()) {
      if (l.compare(0, text.size(), text) == 0) return true;
    }
    return false;
  }

  std::string why_;
  engine::SceneRenderer* renderer_ = nullptr;
  std::unique_ptr<engine::Engine> e_;
  engine::SceneObject* canvas_ = nullptr;
};

}  // namespace

TEST_F(BadInput, ASpriteThatIsNoPictureIsDrawnAsAPlainPanel) {
  auto broken = std::make_shared<engine::Sprite>();
  broken->name = "broken";
  broken->width = 64;
  broken->height = 64;
  // Four bytes a pixel would take 64 * 64 * 4 = 16384.
  broken->rgba.assign(100, 7);  // far fewer bytes than 64 x 64 pixels
  auto* image = Panel("Image", {100, 100})->AddComponent<engine::UIImage>();
  image->sprite = broken;
  image->color = {1, 0, 0, 1};
  const auto f = Frame();
  EXPECT_TRUE(Logged("render: the sprite \"broken\" is not a picture (64x64 with 100 bytes of pixels)"));
  const uint8_t* p = f.At(kW / 2, kH / 2);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
}

TEST_F(BadInput, ACharacterTheFontLacksIsNamedAndTheRestIsDrawn) {
  auto* text = Panel("Text", {300, 60})->AddComponent<engine::Text>();
  // The escaped bytes are one UTF-8 code point: 0x1F << 12 plus 0x18 << 6 gives 1F600, the number
  // the warning must name.
  text->SetTextWithoutNotify("青秀山\xF0\x9F\x98\x80");
  text->fontSize = 30;
  text->color = {1, 1, 1, 1};
  const auto f = Frame();
  EXPECT_TRUE(Logged("text: the font has no glyph for U+1F600"));
  int lit = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) lit += f.At(x, y)[0] > 200;
  EXPECT_GT(lit, 150) << "the Chinese characters are drawn";
}

TEST_F(BadInput, DegenerateAndBrokenMeshesAreLeftOutWithAWarning) {
  engine::SceneObject* cam = e_->CreateObject("Camera");
  cam->SetTag("MainCamera");
  cam->AddComponent<engine::Camera>();
  auto mesh = [&](const char* name, std::vector<int> triangles) {
    engine::SceneObject* o = e_->CreateObject(name);
    o->SetPosition({0, 0, 10});
    auto* m = o->AddComponent<engine::MeshData>();
    m->vertices = {{-3, -3, 0}, {0, 3, 0}, {3, -3, 0}, {5, 5, 0}};
    m->triangles = std::move(triangles);
  };
  // The first triangle covers its mesh's origin; {0, 0, 3} and {1, 1, 1} repeat a vertex, which
  // makes the 2 of the warning.
  mesh("Good", {0, 1, 2, 0, 0, 3, 1, 1, 1});
  // Index 9 is past the last vertex, 3, and costs the whole mesh, not one triangle.
  mesh("Broken", {0, 1, 9});
  const auto f = Frame();
  EXPECT_TRUE(Logged("render: the mesh of \"Good\" has 2 degenerate triangles; they are left out"));
  EXPECT_TRUE(Logged("render: the mesh of \"Broken\" does not fit together (4 vertices, 3 indices); not drawn"));
  const uint8_t* centre = f.At(kW / 2, kH / 2);
  EXPECT_GT(centre[0] + centre[1] + centre[2], 200) << "the good triangle is drawn";
}

TEST(RecordingWithoutEgl, TheRunGoesOnAndSaysWhy) {
  // No EGL vendor at all: the recording is refused with the reason; the run and its trace go on.
  const std::string dir = ::testing::TempDir() + "/render-no-egl";
  std::filesystem::create_directories(dir);
  const std::string trace = dir + "/trace.jsonl", err = dir + "/stderr.txt";
  const char* bin = std::getenv("GUIDE_BINARY_DIR");
  std::string program = std::string(bin ? bin : "build/dev") + "/apps/guide/guide";
  std::string scenario = std::string(GUIDE_SOURCE_DIR) + "/content/scenarios/typical-road.json";
  std::vector<std::string> args = {program, "run", scenario, "--video", dir + "/run.mp4", "--trace", trace};
  // These pointers reach into the strings of args, which must not change until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // These stand before the inherited entries, so a search from the front finds them first even if
  // the parent sets the same names.
  std::vector<std::string> env = {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl.json", "EGL_PLATFORM=surfaceless"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // Pointers are taken only once env is complete, since a push_back may move its strings.
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting for the child's end also means its stderr and trace are complete before they are read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only if no signal ended the child.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("this run is not recorded: pictures cannot be rendered: no EGL device"), std::string::npos)
      << said;
  EXPECT_GT(std::filesystem::file_size(trace), 1000u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/run.mp4"));
}
