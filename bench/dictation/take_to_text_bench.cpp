// take_to_text_bench: from the end of a 30 s take (48 kHz, as a microphone gives it) to cleaned text,
// with the fake speech service of tests/fixtures answering at once. Printed: the WAV making alone, the
// whole way (WAV, request, answer, clean-up), and the peer: curl sending the same multipart body to the
// same service. curl is a process of its own while the program's way runs in process, so curl's start
// (a run that reads /dev/null and sends nothing) is timed in the same rounds and left out of the peer's
// figure: the ratio sets like work side by side. The service answers at once, so the whole way is the
// program's own share.
//
//   take_to_text_bench [--rounds N]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "dictation/stt_request.h"
#include "dictation/take_wav.h"
#include "dictation/transcribe.h"
#include "round_stats.h"

namespace {

using namespace zolt;

constexpr std::uint32_t kRate = 48000;
constexpr int kSeconds = 30;

// Something like speech: a few tones whose loudness rises and falls, with a little noise.
dictation::CapturedAudio thirty_seconds() {
  dictation::CapturedAudio audio;
  audio.sample_rate = kRate;
  audio.samples.resize(static_cast<std::size_t>(kRate) * kSeconds);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < audio.samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double envelope = 0.2 * (1 + std::sin(t * 3.1));
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.01;
    audio.samples[i] = static_cast<float>(envelope * (std::sin(t * 2 * M_PI * 220) + 0.5 * std::sin(t * 2 * M_PI * 440)) / 1.5 + hiss);
  }
  return audio;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("zolt-take-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  base::SpawnOptions options;
  options.argv = {ZOLT_SOURCE_DIR "/tests/fixtures/dictation/fake-stt", (dir / "port").string(),
                  (dir / "requests.log").string(), "text:um, open the pull request and run the tests"};
  auto service = base::Process::spawn(options);
  if (!service) {
    std::fprintf(stderr, "the fake speech service did not start\n");
    return 1;
  }
  int port = 0;
  for (int tries = 0; tries < 1500 && !port; ++tries) {
    std::ifstream(dir / "port") >> port;
    if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/openai/v1/audio/transcriptions", port);

  dictation::DictationConfig config;
  config.url = url;
  config.key = "sk-bench";
  config.vocabulary = {{"pull request", "PR"}, {"git hub", "GitHub"}};
  const dictation::EngineTimings timings;
  const auto audio = thirty_seconds();

  // The same body curl sends, written once.
  const auto first = std::get<dictation::TakeWav>(dictation::wav_from_recording(audio));
  const std::string boundary = dictation::stt_boundary();
  std::ofstream(dir / "body", std::ios::binary)
      << dictation::stt_multipart_body(boundary, first.bytes, dictation::kFirstModel, std::nullopt);
  const std::string curl = fmt::format(
      "curl -s -o /dev/null -X POST -H 'Authorization: Bearer sk-bench' -H 'Content-Type: multipart/form-data; "
      "boundary={}' --data-binary @'{}' '{}'",
      boundary, (dir / "body").string(), url);

  const std::string curl_start = "curl -s -o /dev/null file:///dev/null";
  std::vector<double> encode, whole, peer, start, request, sent;
  std::string text;
  for (int round = 0; round < rounds; ++round) {
    encode.push_back(bench::time_ms([&] { (void)dictation::wav_from_recording(audio); }));
    whole.push_back(bench::time_ms([&] {
      const auto wav = std::get<dictation::TakeWav>(dictation::wav_from_recording(audio));
      text = dictation::transcribe_wav(wav.bytes, config, timings).text;
    }));
    sent.push_back(std::max(0.0, whole.back() - encode.back()));
    peer.push_back(bench::time_ms([&] { (void)std::system(curl.c_str()); }));
    start.push_back(bench::time_ms([&] { (void)std::system(curl_start.c_str()); }));
    request.push_back(std::max(0.0, peer.back() - start.back()));
  }
  const auto e = bench::round_stats(encode);
  const auto w = bench::round_stats(whole);
  const auto p = bench::round_stats(peer);
  const auto st = bench::round_stats(start);
  const auto rq = bench::round_stats(request);
  fmt::print("take to text, {} s take at {} Hz, {} rounds (min/median/max ms), load {}\n", kSeconds, kRate, rounds,
             bench::load_average());
  fmt::print("  WAV making (resample, gain, encode):  {}\n", bench::min_median_max(e));
  fmt::print("  whole way to cleaned text:            {}\n", bench::min_median_max(w));
  fmt::print("  peer, curl with the same body:        {}  (includes curl's process start)\n", bench::min_median_max(p));
  fmt::print("  curl's process start alone:           {}\n", bench::min_median_max(st));
  fmt::print("  peer without its start (per round):   {}\n", bench::min_median_max(rq));
  // The service answers at once, so the whole way is the program's own share. curl sends a body made
  // beforehand, so the like-for-like figure is the program's way without its WAV making.
  fmt::print("  request alone (whole way less WAV making, per round): {}\n", bench::min_median_max(bench::round_stats(sent)));
  fmt::print("  own share (median of the whole way): {:.1f} ms (aim < 50 ms); request alone / curl without its start {:.2f}\n",
             w.median, rq.median > 0 ? bench::round_stats(sent).median / rq.median : 0.0);
  fmt::print("  text: {}\n", text);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
