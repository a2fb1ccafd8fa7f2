/*
 * Converts between raw RGB pictures and JPEG bytes through TurboJPEG. Each thread creates its
 * encoder and decoder on first use and keeps them until it ends. Encoding reports trouble by
 * throwing, decoding by an empty optional.
 */
#include "server/slides/jpeg.h"

#include <turbojpeg.h>

#include <array>
#include <stdexcept>

namespace kestrova::server::slides {

namespace {

// TurboJPEG handles are not shareable between threads; gRPC's workers each keep one.
class Handle {
 public:
  // A failed init leaves a null handle instead of throwing, so users test get() first: encodeJpeg
  // throws, decodeJpeg answers nullopt.
  explicit Handle(bool compress) : m_handle(compress ? tjInitCompress() : tjInitDecompress()) {}
  ~Handle() {
    if (m_handle) tjDestroy(m_handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  tjhandle get() const { return m_handle; }

 private:
  tjhandle m_handle;
};

}  // namespace

std::optional<int> jpegQualityFor(int imageQuality) {
  static constexpr std::array<int, 5> kQualities{30, 50, 70, 85, 95};
  // Checked before the cast, since -1 would turn into a huge index. 3 gives 85, 5 gives nullopt.
  if (imageQuality < 0 || imageQuality >= static_cast<int>(kQualities.size())) return std::nullopt;
  return kQualities[static_cast<size_t>(imageQuality)];
}

std::string encodeJpeg(const RgbImage& image, int quality) {
  thread_local Handle encoder(true);
  if (!encoder.get()) throw std::runtime_error("no JPEG encoder");
  if (image.width <= 0 || image.height <= 0) throw std::runtime_error("empty picture");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Full chroma only at the top quality, where the user asked for the best picture.
  const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
  // The null buffer makes TurboJPEG allocate the output itself. Pitch 0 means packed rows of width
  // * 3 bytes.
  if (tjCompress2(encoder.get(), image.pixels.data(), image.width, 0, image.height, TJPF_RGB,
                  &buffer, &size, subsampling, quality, 0) != 0) {
    if (buffer) tjFree(buffer);
    throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(encoder.get()));
  }
  // Copied out because TurboJPEG's buffer has to be released with tjFree.
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  tjFree(buffer);
  return bytes;
}

std::optional<RgbImage> decodeJpeg(const std::string& bytes) {
  thread_local Handle decoder(false);
  if (!decoder.get() || bytes.empty()) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The header comes first because the picture must have its full size before tjDecompress2 writes
  // into it.
  if (tjDecompressHeader3(decoder.get(), data, bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0) {
    return std::nullopt;
  }
  RgbImage image(width, height);
  if (tjDecompress2(decoder.get(), data, bytes.size(), image.pixels.data(), width, 0, height,
                    TJPF_RGB, 0) != 0) {
    return std::nullopt;
  }
  return image;
}

}  // namespace kestrova::server::slides
