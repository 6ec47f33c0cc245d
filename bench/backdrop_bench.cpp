// Frame times of the backdrop shaders at the size of a preview (540 x 660
// points) on the GL implementation at hand: Mesa's software renderer on
// machines without a GPU, limited to two threads (LP_NUM_THREADS=2 unless the
// caller sets it) as on the smallest machine. Prints one figure per line:
// first_frame_ms (shader compilation, linking and the first frame, measured
// in a fresh process) and frame_ms_p50_<scene> per scene, the median of
// 60 frames, each drawn to completion (glFinish).
#include "SorvenixPreviewUI/Backdrop/BackdropView.hpp"
#include "SorvenixPreviewUI/Backdrop/HeadlessGL.hpp"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Timing.hpp"

using namespace sorvenix::preview;

namespace {

constexpr double kWidth = 540, kHeight = 660;

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

BackdropScene silk() {
  BackdropScene scene;
  scene.kind = BackdropScene::Kind::silk;
  scene.b = {0, 0, 0, 0.3f};
  scene.tint = {0.04f, 0.52f, 1.0f};
  return scene;
}

BackdropScene paper() {
  BackdropScene scene;
  scene.kind = BackdropScene::Kind::paper;
  scene.tint = {1.0f, 0.8f, 0.16f};
  return scene;
}

// Everything the sky can do at once, at night (stars and moon cost more
// than the sun): full cover, rain, snow, fog, thunder.
BackdropScene worstSky() {
  BackdropScene scene = BackdropScene::sky(99, false);
  scene.a = {1.0f, 1.0f, 1.0f, 0.85f};
  return scene;
}

double medianFrameMs(const BackdropScene& scene, double backingScale) {
  double frameTime = 0;
  BackdropView view(scene, true, [&frameTime] { return frameTime; });
  view.moveToWindow({true, true, backingScale});
  view.layout(kWidth, kHeight);
  std::vector<double> times;
  const int frames = sorvenix::bench::sized(60, 2);
  for (int i = 0; i < frames + 3; ++i) {
    frameTime = i / 30.0;
    const double start = nowMs();
    if (!view.draw(false)) return -1;
    glFinish();
    if (i >= 3) times.push_back(nowMs() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  setenv("LP_NUM_THREADS", "2", 0);
  const double start = nowMs();
  std::string error;
  auto gl = HeadlessGL::create(error);
  if (!gl) {
    std::fprintf(stderr, "bench-backdrop: %s\n", error.c_str());
    return 1;
  }
  {
    BackdropView first(worstSky(), true);
    first.moveToWindow({true, true, 1});
    first.layout(kWidth, kHeight);
    if (!first.draw(false)) {
      std::fprintf(stderr, "bench-backdrop: the shaders did not build\n");
      return 1;
    }
    glFinish();
  }
  std::printf("first_frame_ms: %.1f\n", nowMs() - start);
  std::printf("frame_ms_p50_sky_worst: %.2f\n", medianFrameMs(worstSky(), 1));
  std::printf("frame_ms_p50_sky_clear_night: %.2f\n", medianFrameMs(BackdropScene::sky(0, false), 1));
  std::printf("frame_ms_p50_silk: %.2f\n", medianFrameMs(silk(), 1));
  std::printf("frame_ms_p50_paper: %.2f\n", medianFrameMs(paper(), 1));
  std::printf("frame_ms_p50_paper_2x: %.2f\n", medianFrameMs(paper(), 2));
  std::fprintf(stderr, "renderer: %s, LP_NUM_THREADS=%s\n", gl->renderer().c_str(), std::getenv("LP_NUM_THREADS"));
  return 0;
}
