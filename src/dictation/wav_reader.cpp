/*
 * Turns the bytes of a RIFF/WAVE file into interleaved floats, and can load them from disk or mix
 * them to one channel. read_wav_file loads the file into memory and passes it to parse_wav, which
 * walks the chunks, takes the layout from the format chunk and returns at the first data chunk
 * after converting its samples with read_sample. Failures come back as text. mix_to_mono is a
 * separate step on finished samples.
 */
#include "dictation/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zolt::dictation {

namespace {

constexpr std::uint64_t kLargestFile = 1ull << 30;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Assembles a little-endian value byte by byte, whatever the host's byte order: 44 AC 00 00 gives
// 44100. The caller must have checked that four bytes are there.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::unexpected<std::string> ill_formed(std::string_view detail) {
  return std::unexpected("Ill-formed WAVE file: " + std::string(detail));
}

// Does no checks of its own: parse_wav has to admit only the supported widths and make sure that
// the whole sample lies inside `data`.
float read_sample(std::string_view data, std::size_t at, std::uint16_t bits, bool is_float) {
  if (is_float) {
    if (bits == 32) {
      const std::uint32_t raw = u32_at(data, at);
      float value = 0;
      std::memcpy(&value, &raw, sizeof value);
      return value;
    }
    std::uint64_t raw = 0;
    for (int i = 7; i >= 0; --i) raw = (raw << 8) | static_cast<unsigned char>(data[at + i]);
    double value = 0;
    std::memcpy(&value, &raw, sizeof value);
    return static_cast<float>(value);
  }
  // Eight-bit samples are unsigned with silence at 128: 0 gives -1, 128 gives 0 and 255 gives
  // about 0.992.
  if (bits == 8) return (static_cast<float>(static_cast<unsigned char>(data[at])) - 128.0f) / 128.0f;
  std::int64_t value = 0;
  const int bytes = bits / 8;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  // Sign-extend from the sample's width.
  const std::int64_t sign = std::int64_t{1} << (bits - 1);
  // For 16 bits `sign` is 32768, so raw 65535 becomes 32767 after the xor and -1 after the
  // subtraction.
  value = (value ^ sign) - sign;
  // The lowest value maps to exactly -1 and the highest to just under 1. Dividing as double leaves
  // a single rounding, in the conversion to float.
  return static_cast<float>(static_cast<double>(value) / static_cast<double>(sign));
}

}  // namespace

std::expected<WavSound, std::string> parse_wav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF") return ill_formed("no RIFF tag found");
  if (bytes.substr(8, 4) != "WAVE") return ill_formed("no WAVE tag found");
  std::size_t at = 12;
  bool have_format = false;
  WavSound sound;
  std::uint16_t format = 0;
  // A chunk header takes 8 bytes; a shorter remainder ends the walk.
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = u32_at(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > bytes.size()) return ill_formed("the format chunk is too short");
      format = u16_at(bytes, body);
      sound.channels = u16_at(bytes, body + 2);
      sound.sample_rate = u32_at(bytes, body + 4);
      sound.bits = u16_at(bytes, body + 14);
      // The extensible layout keeps the actual format code in the first two bytes of its subformat
      // field, 24 bytes into the chunk.
      if (format == kFormatExtensible && size >= 40 && body + 26 <= bytes.size()) format = u16_at(bytes, body + 24);
      have_format = true;
    } else if (id == "data") {
      // Samples are converted as soon as their chunk is met, so the layout must be known by then.
      if (!have_format) return ill_formed("the data chunk comes before the format chunk");
      const bool pcm = format == kFormatPcm && (sound.bits == 8 || sound.bits == 16 || sound.bits == 24 ||
                                                sound.bits == 32);
      const bool floats = format == kFormatFloat && (sound.bits == 32 || sound.bits == 64);
      if ((!pcm && !floats) || sound.channels == 0 || sound.sample_rate == 0) {
        return std::unexpected(std::string("The wave format of the file is not supported."));
      }
      sound.is_float = floats;
      const std::size_t width = sound.bits / 8;
      // A trailing partial sample is dropped: 7 bytes at 16 bits give 3 samples.
      const std::size_t count = size / width;
      // This view runs to the end of the file, not of the chunk; `count` keeps the loop within the
      // chunk.
      const std::string_view data = bytes.substr(body);
      sound.samples.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        // Samples the file does not hold in full (a cut-off file) read as silence.
        const std::size_t offset = i * width;
        sound.samples.push_back(offset + width <= data.size() ? read_sample(data, offset, sound.bits, floats) : 0.0f);
      }
      return sound;
    }
    // Chunks are padded to an even length: a body at 20 with size 5 is followed by a chunk at 26.
    at = body + size + (size & 1);
  }
  return ill_formed(have_format ? "no data chunk found" : "no format chunk found");
}

std::expected<WavSound, std::string> read_wav_file(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the file type check
  // below then rejects.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat info{};
  std::string bytes;
  std::string failure;
  if (::fstat(fd, &info) != 0) {
    failure = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    failure = "not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > kLargestFile) {
    failure = "the file is larger than 1 GiB";
  } else {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A read may deliver less than asked, hence the loop. An interrupted read is repeated; end
      // of file or another error stops it, and the buffer is cut to what arrived.
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (!failure.empty()) return std::unexpected(failure);
  return parse_wav(bytes);
}

std::vector<float> mix_to_mono(const std::vector<float>& samples, std::uint16_t channels) {
  // Zero channels also return here, which keeps the loop's step and the divisor above zero.
  if (channels <= 1) return samples;
  std::vector<float> mono;
  mono.reserve(samples.size() / channels + 1);
  for (std::size_t at = 0; at < samples.size(); at += channels) {
    float sum = 0;
    for (std::size_t i = at; i < std::min(at + channels, samples.size()); ++i) sum += samples[i];
    // In stereo, 0.5, 0.25, 0.5 give 0.375 and, for the incomplete group, 0.25.
    mono.push_back(sum / static_cast<float>(channels));
  }
  return mono;
}

}  // namespace zolt::dictation
