/*
 * Draws a printout with cairo and Pango and sends it to a CUPS queue as a single PDF page. Open
 * reads the queue's media and makes a canvas in its resolution; the print calls record on that
 * canvas, and Close replays the recording into a PDF and submits it. The drawing steps share a
 * cursor: x_ and y_ place the next text, lineHeight_ is the step to the next line, and bottom_ is
 * the lowest dot, which helps decide the page height. A failed text or bar code is remembered
 * until Close, which then sends nothing.
 */
#include "tickspool/DrawPrinter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "platform/Text.h"
#include "tickspool/Barcode.h"
#include "tickspool/CupsQueue.h"
#include "tickspool/Picture.h"
#include "tickspool/ServiceState.h"

namespace tickspool {
namespace {

// The font a text is drawn in.
struct FontChoice {
  std::string family;
  int pixels = 0;
  double xScale = 1.0;
  bool bold = false, underline = false, italic = false, strike = false;
};

// Rounds to the nearest dot, a point being 1/72 inch: at 203 dpi 9 points are 25.4, so 25 dots,
// and 18 points are 50.75, so 51.
int PointsToDots(double points, int dpi) { return static_cast<int>(std::lround(points * dpi / 72.0)); }

bool HasFace(const TextAttributes& a) { return a.font && !a.font->empty(); }

// Write callback for cairo's PDF surface, with the target string as closure. An exception must not
// unwind through cairo's C code, so it becomes a status, which WritePdf finds on the surface.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

void LogException(const char* what, const char* operation) {
  LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << what << ") in " << operation);
}

}  // namespace

struct DrawCanvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoLayout* layout = nullptr;
  bool haveLast = false;
  // Attributes of the text that last chose the font, not of the last text printed: a text that
  // keeps the font leaves this alone, so the face carries through a whole run of texts without
  // one.
  TextAttributes last;
  FontChoice font;

  ~Impl() {
    if (layout) g_object_unref(layout);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  // A cairo context keeps its first error and ignores drawing from then on. One check after a
  // group of calls therefore catches a failure in any of them, and every later check on this
  // canvas fails too.
  bool Check(const char* operation) const {
    const cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS) return true;
    LOG4CPLUS_ERROR(g_Logger, "Drawing the printout failed in " << operation << ": "
                                                                << cairo_status_to_string(status));
    return false;
  }

  // The absolute size is in device units, so pixels means dots whatever resolution Pango assumes.
  // xScale is not part of the font; PrintText applies it as a context scale.
  void ApplyFont(const FontChoice& f) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, f.family.c_str());
    pango_font_description_set_absolute_size(desc, static_cast<double>(f.pixels) * PANGO_SCALE);
    pango_font_description_set_weight(desc, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    PangoAttrList* attrs = pango_attr_list_new();
    if (f.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
};

DrawCanvas::DrawCanvas(int dpiX, int dpiY, int pageWidth, int paperWidthMm)
    : impl_(std::make_unique<Impl>()),
      dpiX_(dpiX > 0 ? dpiX : 203),
      dpiY_(dpiY > 0 ? dpiY : 203),
      pageWidth_(pageWidth),
      paperWidthMm_(paperWidthMm) {
  // Without extents the recording is unbounded, as the printout's height is known only at the end.
  impl_->surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  impl_->cr = cairo_create(impl_->surface);
  impl_->layout = pango_cairo_create_layout(impl_->cr);
  // Unhinted metrics: the same widths on the recording, on the PDF page and
  // at every resolution.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(impl_->layout), options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(impl_->layout);
  cairo_set_source_rgb(impl_->cr, 0, 0, 0);
}

DrawCanvas::~DrawCanvas() = default;

int DrawCanvas::MmToDots(int mm) const {
  const double dots = mm * static_cast<double>(dpiX_) / 25.4;
  if (dots >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (dots <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(dots);
}

// y_ covers ended lines, including blank ones, and bottom_ covers a last line without a line feed.
// The 1 keeps an empty printout from giving a page of no height.
int DrawCanvas::Height() const { return std::max({y_, bottom_, 1}); }

int DrawCanvas::PrintText(const std::wstring& text, const TextAttributes& a) {
  try {
    Impl& d = *impl_;
    // x_ keeps this position, because a text with its own left does not advance it: after left
    // 100, a text with left 0 on the same line also starts at 100.
    if (a.left != 0) x_ = a.left;

    // The font of the previous text is kept when nothing that shapes it
    // changed; a text without a face then keeps the previous text's face.
    const bool sameAsLast = d.haveLast && a.align == d.last.align && a.style == d.last.style &&
                            a.size == d.last.size && a.width == d.last.width &&
                            a.text_align == d.last.text_align && a.left == d.last.left && HasFace(d.last) &&
                            (!HasFace(a) || *a.font == *d.last.font);
    if (!sameAsLast) {
      d.last = a;
      d.haveLast = true;
      FontChoice f;
      const std::wstring& face = HasFace(a) ? *a.font : g_strFaceName;
      f.family = text::ToUtf8(face);
      // Asking for a style or a face is enough to leave the default font: at 203 dpi, on a page
      // wider than 70 dots, a plain text of size 0 gets 10 points, 28 dots, but a bold one 9
      // points, 25 dots.
      if (a.size > 1 || HasFace(a) || a.style != 0) {
        double points = 9;
        if (a.size == 2) {
          points = 18;
        } else if (a.size == 3) {
          // GDI's character width of a quarter of the height: half the
          // normal width of a Song face, whose characters are half as wide
          // as high. So 3 is double height and 4 double width, as on a
          // receipt printer.
          points = 18;
          f.xScale = 0.5;
        } else if (a.size == 4) {
          points = 9;
          f.xScale = 2.0;
        } else if (a.size > 4) {
          points = a.size;
        }
        f.pixels = PointsToDots(points, dpiY_);
        f.bold = (a.style & 1) != 0;
        f.underline = (a.style & 2) != 0;
        f.italic = (a.style & 4) != 0;
        f.strike = (a.style & 8) != 0;
      } else {
        // The default font. Its threshold compares the page width in dots
        // with 70, so every printer gets 10 points.
        f.pixels = PointsToDots(pageWidth_ > 70 ? 10 : 9, dpiY_);
      }
      f.pixels = std::max(f.pixels, 1);
      d.font = f;
      d.ApplyFont(f);
    }
    const FontChoice& f = d.font;

    // One line feed at the end ends the line; it is not drawn as an empty
    // line of its own.
    const bool lineFeed = text.find(L'\n') != std::wstring::npos;
    std::wstring shown = text;
    if (!shown.empty() && shown.back() == L'\n') shown.pop_back();
    if (!shown.empty() && shown.back() == L'\r') shown.pop_back();
    const std::string utf8 = text::ToUtf8(shown);

    const long long chars = static_cast<long long>(text.size());
    const int top = y_;
    // The box height is estimated from the length, 50 dots for each full 27 characters plus 200:
    // 60 characters give (2 + 4) * 50 = 300 dots. 64-bit arithmetic keeps a huge text from
    // overflowing.
    const long long boxBottom = top + (chars / 27 + 4) * 50;
    const int boxHeight = static_cast<int>(std::min<long long>(boxBottom - top, std::numeric_limits<int>::max() / 2));

    enum Mode { Left, Centre, Right } mode;
    int boxLeft, boxRight;
    if (a.width < 1) {
      if (a.align == 2) {
        boxLeft = x_, boxRight = pageWidth_, mode = Right;
      } else if (a.align == 1) {
        boxLeft = 0, boxRight = pageWidth_, mode = Centre;
      } else {
        boxLeft = x_, boxRight = pageWidth_, mode = Left;
      }
    } else {
      // With a width, align places the box and text_align the text in it: a box of 200 on a page
      // of 575 with align 1 spans (575 - 200) / 2 = 187 to 387.
      const int w = a.width;
      if (a.align == 2) {
        boxLeft = pageWidth_ - w;
      } else if (a.align == 1) {
        boxLeft = (pageWidth_ - w) / 2;
      } else {
        boxLeft = x_;
      }
      boxRight = boxLeft + w;
      mode = a.text_align == 2 ? Right : a.text_align == 1 ? Centre : Left;
    }

    cairo_t* cr = d.cr;
    PangoLayout* layout = d.layout;
    cairo_save(cr);
    // Only x is stretched, so every x below is divided by xScale to land on the intended dot: with
    // a scale of 2, dot 100 is 50 here. Pango must be told of the new scale before it measures.
    cairo_scale(cr, f.xScale, 1.0);
    pango_cairo_update_layout(cr, layout);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));

    // The width the text needs on one line, for the next text beside it.
    pango_layout_set_width(layout, -1);
    // The layout still has the width and alignment of the previous text, so both are reset before
    // measuring. The right and centred branch also relies on the width staying unlimited.
    pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const int oneLineWidth = static_cast<int>(std::lround(logical.width / double(PANGO_SCALE) * f.xScale));

    double drawnLeft = 0, drawnWidth = 0, drawnHeight = 0;
    if (mode == Left) {
      // Word-wrapped in the box and clipped to it; a line that does not fit
      // whole is not drawn, nor any after it.
      const int boxWidth = std::max(boxRight - boxLeft, 1);
      // The wrap width is in stretched units: a 200 dot box at scale 0.5 wraps at 400. The cap
      // keeps the product within int.
      pango_layout_set_width(layout, static_cast<int>(std::min(boxWidth / f.xScale * PANGO_SCALE, 1.0e9)));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      const double ux = boxLeft / f.xScale;
      cairo_rectangle(cr, ux, top, boxWidth / f.xScale, boxHeight);
      cairo_clip(cr);
      PangoLayoutIter* it = pango_layout_get_iter(layout);
      double widest = 0;
      do {
        PangoRectangle line;
        pango_layout_iter_get_line_extents(it, nullptr, &line);
        const double lineBottom = (line.y + line.height) / double(PANGO_SCALE);
        if (lineBottom > boxHeight + 1e-6) break;
        const double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
        cairo_move_to(cr, ux + line.x / double(PANGO_SCALE), top + baseline);
        pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
        drawnHeight = lineBottom;
        widest = std::max(widest, (line.x + line.width) / double(PANGO_SCALE));
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
      drawnLeft = boxLeft;
      drawnWidth = std::min(widest * f.xScale, double(boxWidth));
    } else {
      // Right-aligned or centred in the box, neither wrapped nor clipped.
      pango_layout_set_alignment(layout, mode == Right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_CENTER);
      pango_layout_get_extents(layout, nullptr, &logical);
      drawnWidth = logical.width / double(PANGO_SCALE) * f.xScale;
      drawnHeight = logical.height / double(PANGO_SCALE);
      drawnLeft = mode == Right ? boxRight - drawnWidth : boxLeft + ((boxRight - boxLeft) - drawnWidth) / 2.0;
      cairo_move_to(cr, drawnLeft / f.xScale - logical.x / double(PANGO_SCALE), top);
      pango_cairo_show_layout(cr, layout);
    }
    cairo_restore(cr);
    if (!d.Check("a text")) return 0;

    // Rounds up to whole dots so that the next line does not overlap this one; the tolerance keeps
    // 28.0000001 at 28.
    const int height = static_cast<int>(std::ceil(drawnHeight - 1e-6));
    lineHeight_ = std::max(lineHeight_, height);
    bottom_ = std::max(bottom_, top + height);
    lastText_ = TextPlacement{boxLeft,
                              top,
                              boxRight,
                              static_cast<int>(std::min<long long>(boxBottom, std::numeric_limits<int>::max())),
                              static_cast<int>(std::lround(drawnLeft)),
                              top,
                              static_cast<int>(std::lround(drawnWidth)),
                              height,
                              f.pixels,
                              f.xScale,
                              f.family};
    // The line moves by its tallest text: 28 and 51 dots side by side give 51. The 20 is the floor
    // for the following lines; the first line starts from 0.
    if (lineFeed) {
      x_ = 0;
      y_ += lineHeight_;
      lineHeight_ = 20;
    } else if (a.left == 0) {
      x_ += oneLineWidth;
    }
    return 1;
  } catch (const std::exception& e) {
    LogException(e.what(), "PrintText");
  } catch (...) {
    LogException("unknown", "PrintText");
  }
  return 0;
}

// x_ and lineHeight_ stay as they are, so a text line already begun goes on below the picture. A
// picture refused for its size or data returns 0 before anything is drawn.
int DrawCanvas::PrintImage(const RgbImage& image, const TextAttributes& a) {
  try {
    const std::int64_t w = image.width, h = image.height;
    // cairo draws pictures of at most 32767 dots a side.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || static_cast<std::int64_t>(image.rgb.size()) != w * h * 3) {
      LOG4CPLUS_WARN(g_Logger, "Picture of " << w << "x" << h << " dots not drawn: empty, too large or incomplete");
      return 0;
    }
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
      LOG4CPLUS_ERROR(g_Logger, "Picture of " << w << "x" << h << " dots not drawn: "
                                              << cairo_status_to_string(cairo_surface_status(picture)));
      cairo_surface_destroy(picture);
      return 0;
    }
    // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards, or
    // it may use stale content.
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const std::uint8_t* src = image.rgb.data();
    for (std::int64_t row = 0; row < h; ++row) {
      auto* out = reinterpret_cast<std::uint32_t*>(data + row * stride);
      for (std::int64_t col = 0; col < w; ++col, src += 3)
        out[col] = (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
    }
    cairo_surface_mark_dirty(picture);

    // left counts only for left alignment. A picture wider than the page gets a negative x when
    // centred or right-aligned: 600 dots centred on 575 start at -12.
    const int x = a.align == 2 ? pageWidth_ - image.width : a.align == 1 ? (pageWidth_ - image.width) / 2 : a.left;
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_set_source_surface(cr, picture, x, y_);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y_, image.width, image.height);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(picture);
    if (!impl_->Check("a picture")) return 0;
    y_ += image.height;
    bottom_ = std::max(bottom_, y_);
    return 1;
  } catch (const std::exception& e) {
    LOG4CPLUS_DEBUG(g_Logger, "PrintBitmap Exception: " << e.what());
  } catch (...) {
    LOG4CPLUS_DEBUG(g_Logger, "PrintBitmap Exception");
  }
  return 0;
}

// Does not use align, and leaves x_ and lineHeight_ alone. The line moves by the nominal height:
// at 203 dpi 0.4 inch are 81.2, so 81 dots, and 0.24 inch are 48.72, so 48.
int DrawCanvas::PrintBarcode(const std::string& digits, const TextAttributes& a) {
  try {
    const bool narrowPaper = paperWidthMm_ < 59;
    const bool long_ = digits.size() > 8;
    const double narrow = narrowPaper ? (long_ ? 0.01 : 0.018) : (long_ ? 0.014 : 0.024);
    const double height = narrowPaper ? 0.24 : 0.4;
    CI2of5 code;
    code.Measure(digits, a.left, y_, narrow, height, 2.67, dpiX_, dpiY_);
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    // Bars exactly on whole dots.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    lastBars_.clear();
    // The callback gathers the bars into one path, which the fill after it paints at once. It also
    // notes each bar for LastBars and takes bottom_ from the bars themselves.
    code.Draw([&](int x, int y, int w, int h) {
      cairo_rectangle(cr, x, y, w, h);
      lastBars_.push_back(DrawnBar{x, y, w, h});
      bottom_ = std::max(bottom_, y + h);
    });
    cairo_fill(cr);
    cairo_restore(cr);
    if (!impl_->Check("a bar code")) return 0;
    y_ += static_cast<int>(height * dpiY_);
    return 1;
  } catch (const std::exception& e) {
    LogException(e.what(), "PrintBarcode");
  } catch (...) {
    LogException("unknown", "PrintBarcode");
  }
  return 0;
}

DrawCanvas::Box DrawCanvas::InkExtents() const {
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(impl_->surface, &x, &y, &w, &h);
  if (w <= 0 || h <= 0) return {};
  return Box{x, y, x + w, y + h};
}

// Loads a font for the face and asks it for its own family, which differs from the name when
// another was substituted. The result is empty when no font loads.
std::string DrawCanvas::ResolvedFamily(const std::wstring& face) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_new();
  const std::string family = text::ToUtf8(face);
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_absolute_size(desc, 20.0 * PANGO_SCALE);
  std::string result;
  if (PangoFont* font = pango_context_load_font(context, desc)) {
    PangoFontDescription* got = pango_font_describe(font);
    if (const char* name = pango_font_description_get_family(got)) result = name;
    pango_font_description_free(got);
    g_object_unref(font);
  }
  pango_font_description_free(desc);
  g_object_unref(context);
  return result;
}

// Replays the recording without changing it, so it can be called more than once. At 203 dpi a
// printout 1000 dots high makes a page of 354.7 points. After a false result pdf is empty, not
// half a document.
bool DrawCanvas::WritePdf(double pageWidthPt, std::string& pdf) const {
  pdf.clear();
  const double sx = 72.0 / dpiX_, sy = 72.0 / dpiY_;
  cairo_surface_t* page = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, pageWidthPt, Height() * sy);
  cairo_pdf_surface_set_metadata(page, CAIRO_PDF_METADATA_TITLE, "POS_Print");
  cairo_pdf_surface_set_metadata(page, CAIRO_PDF_METADATA_CREATOR, "Tickspool");
  cairo_t* cr = cairo_create(page);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, impl_->surface, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  // The context's status must be read before it is destroyed. Finishing the surface writes the
  // rest of the document, so an error from AppendToString may show only in the surface's status
  // afterwards.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(page);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(page);
  cairo_surface_destroy(page);
  if (status != CAIRO_STATUS_SUCCESS) {
    LOG4CPLUS_ERROR(g_Logger, "The drawn printout could not be made into a PDF: " << cairo_status_to_string(status));
    pdf.clear();
    return false;
  }
  return true;
}

DrawPrinter::DrawPrinter() = default;

DrawPrinter::~DrawPrinter() = default;

// The type and the serial settings have no use here. The queue stays in a local until the canvas
// exists, so the two members end up either both set or both null.
int DrawPrinter::Open(const std::wstring& name, int, int, int, int, int) {
  try {
    queue_.reset();
    canvas_.reset();
    failed_ = false;
    auto queue = std::make_unique<CupsQueue>();
    if (!queue->Open(name)) return kOpenDeviceFailed;
    const QueueMedia media = queue->Media();
    // printableWidth is in hundredths of a millimetre, 2540 to the inch: 7200 at 203 dpi gives 575
    // dots and, on the next line, 204.1 points. The product is widened so that it does not
    // overflow int.
    const int pageDots = static_cast<int>(static_cast<long long>(media.printableWidth) * media.dpiX / 2540);
    pageWidthPt_ = media.printableWidth / 2540.0 * 72.0;
    canvas_ = std::make_unique<DrawCanvas>(media.dpiX, media.dpiY, pageDots, paperWidth);
    queue_ = std::move(queue);
    return kOpenOk;
  } catch (const std::exception& e) {
    LogException(e.what(), "opening a drawn printout");
  } catch (...) {
    LogException("unknown", "opening a drawn printout");
  }
  queue_.reset();
  canvas_.reset();
  return kOpenBadType;
}

// Both members are moved into locals first, so on every way out the printer counts as closed and a
// second Close returns 1 without sending again.
int DrawPrinter::Close() {
  if (!queue_) return 1;
  std::unique_ptr<CupsQueue> queue = std::move(queue_);
  std::unique_ptr<DrawCanvas> canvas = std::move(canvas_);
  try {
    if (failed_) {
      LOG4CPLUS_WARN(g_Logger, "Drawn printout for print queue \"" << queue->name()
                                                                   << "\" not sent: it did not draw completely");
      return 0;
    }
    std::string pdf;
    if (!canvas->WritePdf(pageWidthPt_, pdf)) return 0;
    // The chain stops at the first step that fails, so FinishJob runs only after Write has
    // reported success.
    const bool accepted =
        queue->StartJob("POS_Print", CUPS_FORMAT_PDF) && queue->Write(pdf.data(), pdf.size()) && queue->FinishJob();
    queue->Close();
    return accepted ? 1 : 0;
  } catch (const std::exception& e) {
    LogException(e.what(), "sending a drawn printout");
  } catch (...) {
    LogException("unknown", "sending a drawn printout");
  }
  return 0;
}

int DrawPrinter::MmToDots(int mm) { return canvas_ ? canvas_->MmToDots(mm) : 0; }

int DrawPrinter::PrintText(const std::wstring& text, const TextAttributes& attributes) {
  if (!canvas_) return 0;
  const int r = canvas_->PrintText(text, attributes);
  if (!r) failed_ = true;
  return r;
}

// A picture that cannot be loaded or drawn gives 0 but does not set failed_, so it does not by
// itself keep Close from sending the rest.
int DrawPrinter::PrintBitmap(const std::wstring& path, const TextAttributes& attributes) {
  if (!canvas_) return 0;
  std::optional<RgbImage> picture = LoadPicture(path);  // logs why not
  if (!picture) return 0;
  return canvas_->PrintImage(*picture, attributes);
}

int DrawPrinter::PrintImage(const RgbImage& image, const TextAttributes& attributes) {
  return canvas_ ? canvas_->PrintImage(image, attributes) : 0;
}

int DrawPrinter::PrintBarcode(const std::string& digits, const TextAttributes& attributes) {
  if (!canvas_) return 0;
  const int r = canvas_->PrintBarcode(digits, attributes);
  if (!r) failed_ = true;
  return r;
}

std::unique_ptr<Printer> MakeDrawPrinter() { return std::make_unique<DrawPrinter>(); }

}  // namespace tickspool
