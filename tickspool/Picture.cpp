// Picture files for receipt printers, and their conversion into printer dots.
#include "tickspool/Picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/FileOps.h"
#include "tickspool/ServiceState.h"

namespace fs = std::filesystem;

namespace tickspool {

namespace {

bool Refuse(const std::wstring& path, const std::string& why) {
  LOG4CPLUS_WARN(g_Logger, "Picture " << TV_W(path) << " not printed: " << why);
  return false;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool IsInside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The picture's file inside the program folder (the current folder), or
// false with a WARN line.
bool ResolvePicturePath(const std::wstring& path, fs::path& resolved) {
  if (path.empty()) return Refuse(path, "no file name");
  // Templates written on Windows name their pictures with "\".
  std::wstring slashed = path;
  for (wchar_t& c : slashed) {
    if (c == L'\\') c = L'/';
  }
  const fs::path given(slashed);
  for (const fs::path& part : given) {
    if (part == "..") return Refuse(path, "a \"..\" step leads out of the program folder");
  }
  std::error_code ec;
  const fs::path base = fs::canonical(fs::current_path(ec), ec);
  if (ec) return Refuse(path, "the program folder cannot be resolved: " + ec.message());
  const fs::path full = given.is_absolute() ? given : base / given;
  // Resolves every symbolic link; a link that leads out of the folder ends
  // outside it here.
  resolved = fs::canonical(full, ec);
  if (ec) return Refuse(path, ec.message());
  if (!IsInside(resolved, base)) {
    return Refuse(path, "it lies outside the program folder " + base.string());
  }
  return true;
}

struct LoaderState {
  int width = 0;
  int height = 0;
  bool tooLarge = false;
};

// Called with the size before any pixel memory is taken: a picture too
// large is stopped here (a size of 0 x 0 makes the loaders give up).
void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  state->width = width;
  state->height = height;
  if (width <= 0 || height <= 0 ||
      static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > kMaxPicturePixels) {
    state->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

std::optional<RgbImage> Decode(const std::wstring& path, const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  LoaderState state;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &state);
  GError* error = nullptr;
  // In pieces, so that a picture refused by its size is not read further.
  constexpr std::size_t kPiece = 64 * 1024;
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size() && !state.tooLarge; at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, &error);
  }
  GError* closeError = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, ok ? &closeError : nullptr);
  std::string why;
  if (state.tooLarge) {
    why = "the picture is " + std::to_string(state.width) + " x " + std::to_string(state.height) +
          " pixels, more than the " + std::to_string(kMaxPicturePixels) + " accepted";
  } else if (!ok || !closed) {
    why = std::string("it is not a picture that can be read: ") +
          (error ? error->message : closeError ? closeError->message : "unknown format");
  }
  if (error) g_error_free(error);
  if (closeError) g_error_free(closeError);

  GdkPixbuf* pixbuf = why.empty() ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (why.empty() && pixbuf == nullptr) why = "it holds no picture";
  std::optional<RgbImage> image;
  if (pixbuf != nullptr) {
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > kMaxPicturePixels ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        channels < (alpha ? 4 : 3)) {
      why = "its pixel format is not supported";
    } else {
      const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
      image.emplace();
      image->width = w;
      image->height = h;
      image->rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
      std::uint8_t* out = image->rgb.data();
      for (int y = 0; y < h; ++y) {
        const guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x, p += channels, out += 3) {
          if (alpha) {
            // Onto white paper: c * a + 255 * (1 - a), rounded.
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((p[c] * a + 255u * (255u - a) + 127u) / 255u);
          } else {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
          }
        }
      }
    }
  }
  g_object_unref(loader);
  if (!why.empty()) {
    Refuse(path, why);
    return std::nullopt;
  }
  return image;
}

// lin[v] = floor(255 (v / 255)^2.2): the channel value made linear.
const std::array<int, 256>& LinearTable() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<int>(std::floor(255.0 * std::pow(v / 255.0, 2.2)));
    return t;
  }();
  return table;
}

// The CIE lightness L* of a linear luminance, scaled to 0-255.
const std::array<int, 256>& LightnessTable() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const double l = std::floor(255.0 * (116.0 * std::cbrt(v / 255.0) - 16.0) / 100.0);
      t[v] = l < 0 ? 0 : static_cast<int>(l);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::optional<RgbImage> LoadPicture(const std::wstring& path) {
  fs::path resolved;
  if (!ResolvePicturePath(path, resolved)) return std::nullopt;
  // Read once, without following a link and without waiting on a FIFO or a
  // device; the decoder works on these bytes, so the file is opened once.
  fileops::ReadResult file = fileops::ReadRegularFile(resolved, kMaxPictureFileBytes);
  if (!file.ok) {
    if (file.tooLarge) {
      Refuse(path, "the file is larger than " + std::to_string(kMaxPictureFileBytes) + " bytes");
    } else if (file.notRegular) {
      Refuse(path, "it is not a regular file");
    } else {
      Refuse(path, file.errorText);
    }
    return std::nullopt;
  }
  if (file.bytes.empty()) {
    Refuse(path, "the file is empty");
    return std::nullopt;
  }
  return Decode(path, file.bytes);
}

DotImage ConvertToDots(const RgbImage& image) {
  DotImage result;
  const std::int64_t w = image.width;
  const std::int64_t h = image.height;
  if (w <= 0 || h <= 0 || w * h > kMaxPicturePixels || image.rgb.size() != static_cast<std::size_t>(w * h * 3)) {
    if (w != 0 || h != 0) {
      LOG4CPLUS_WARN(g_Logger, "Picture of " << w << " x " << h << " pixels (" << image.rgb.size()
                                             << " bytes) is empty, too large or incomplete; not printed");
    }
    return result;
  }
  const std::int64_t count = w * h;
  const auto& lin = LinearTable();
  const auto& lightness = LightnessTable();

  // Grey values and their histogram.
  std::vector<int> grey(static_cast<std::size_t>(count));
  std::array<std::int64_t, 256> cumulative{};
  const std::uint8_t* p = image.rgb.data();
  for (std::int64_t i = 0; i < count; ++i, p += 3) {
    const int y = (55 * lin[p[0]] + 182 * lin[p[1]] + 18 * lin[p[2]]) / 255;
    grey[static_cast<std::size_t>(i)] = lightness[y];
    ++cumulative[static_cast<std::size_t>(lightness[y])];
  }
  // Histogram equalisation, the darkest grey mapped to 0; the threshold is
  // where the middle grey lands. Mapping the darkest grey to
  // c[darkest] x 255 / N instead would put the black of a two-level picture
  // (a QR code, a logo) on the threshold itself, and the diffusion would then
  // print its solid black areas as a half-tone that no scanner reads.
  for (int v = 1; v < 256; ++v) cumulative[v] += cumulative[v - 1];
  std::int64_t darkest = 0;
  for (int v = 0; v < 256; ++v) {
    if (cumulative[v] > 0) {
      darkest = cumulative[v];
      break;
    }
  }
  const std::int64_t spreadCount = count - darkest;
  auto equalised = [&](int g) -> int {
    if (spreadCount == 0) return cumulative[128] >= count ? 0 : 255;  // one grey only
    return static_cast<int>((cumulative[static_cast<std::size_t>(g)] - darkest) * 255 / spreadCount);
  };
  // Nothing at or below the middle grey: no value is at most the threshold.
  const int threshold = cumulative[128] < darkest ? -1
                        : spreadCount == 0    ? 0
                                              : static_cast<int>((cumulative[128] - darkest) * 255 / spreadCount);
  for (int& g : grey) g = equalised(g);

  // Atkinson diffusion: six eighths of the error go to six neighbours.
  auto spread = [&](std::int64_t x, std::int64_t y, int error) {
    if (x < 0 || x >= w || y >= h) return;
    int& v = grey[static_cast<std::size_t>(y * w + x)];
    v += error;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
  };
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      int& v = grey[static_cast<std::size_t>(y * w + x)];
      const int old = v;
      v = old > threshold ? 255 : 0;
      const int error = (old - v) / 8;
      if (error == 0) continue;
      spread(x + 1, y, error);
      spread(x + 2, y, error);
      spread(x - 1, y + 1, error);
      spread(x, y + 1, error);
      spread(x + 1, y + 1, error);
      spread(x, y + 2, error);
    }
  }

  result.width = image.width;
  result.height = image.height;
  result.dots.resize(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    result.dots[static_cast<std::size_t>(i)] = grey[static_cast<std::size_t>(i)] <= threshold ? 1 : 0;
  }
  return result;
}

}  // namespace tickspool
