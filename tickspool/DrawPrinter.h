// Printer type 5: the printout drawn (fonts, word wrapping, pictures, bar
// codes) and sent as one PDF job to a print queue of the system's printing
// system (CUPS), for printers that do not speak ESC/POS.
//
// The drawing is recorded in device dots (DrawCanvas) while the template is
// rendered; Close replays it onto one PDF page as wide as the queue's
// printable width and as tall as the printout finally is, and sends it.
// Dots per inch and the printable width come from the queue's default media
// and resolution, 203 dpi and 72 mm where the queue gives none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tickspool/Printer.h"

namespace tickspool {

class CupsQueue;

// Where one text was placed, in dots.
struct TextPlacement {
  int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;  // the text box
  int left = 0, top = 0, width = 0, height = 0;              // what was drawn in it
  int fontPixels = 0;     // the font's size (em height) in dots
  double xScale = 1.0;    // horizontal stretch of the size codes 3 and 4
  std::string family;     // the face asked for
};

// One bar of a drawn bar code, in dots.
struct DrawnBar {
  int x = 0, y = 0, width = 0, height = 0;
};

// The drawing of one printout in device dots on a recording surface, with
// the text placement rules of drawn printouts:
// - a text without a line feed and with left 0 is followed on the same line
//   by the next one, which starts where it ends;
// - a line feed anywhere in a text ends the line: the next text starts at
//   x 0, one line height lower (the tallest text of the line), and the line
//   height starts again at 20 dots;
// - a left other than 0 places the text there and does not move the line on;
// - align 0 left, 1 centred on the page, 2 at the page's right edge; with a
//   box width the text box is that wide, placed the same way, and text_align
//   aligns the text inside it; left-aligned text is word-wrapped in its box
//   and clipped to it (a line that does not fit whole is not drawn);
// - size codes: plain text of size 0 or 1 uses the default font (10 points
//   when the page is wider than 70 dots, which every printer is, else 9);
//   any style, face or larger size makes a font: 2 -> 18 points, 3 -> 18
//   points at half width, 4 -> 9 points at double width, above 4 that many
//   points, 0 and 1 -> 9 points; style 1 bold, 2 underline, 4 italic,
//   8 strike-through; the face is the element's, else [POS] LF_FaceName.
// Usable without a print queue (tests, previews).
class DrawCanvas {
 public:
  // pageWidth in dots; paperWidthMm decides the bar code sizes.
  DrawCanvas(int dpiX, int dpiY, int pageWidth, int paperWidthMm);
  ~DrawCanvas();
  DrawCanvas(const DrawCanvas&) = delete;
  DrawCanvas& operator=(const DrawCanvas&) = delete;

  int MmToDots(int mm) const;  // mm x horizontal dpi / 25.4, truncated
  // 1 drawn; 0 when drawing failed (logged).
  int PrintText(const std::wstring& text, const TextAttributes& attributes);
  // One picture pixel per dot, top at the current line; moves the line down
  // by its height.
  int PrintImage(const RgbImage& image, const TextAttributes& attributes);
  // Interleaved 2 of 5 at x = left on the current line, wide = 2.67 narrow:
  // below 59 mm paper narrow 0.018 inch (0.01 above 8 digits) and 0.24 inch
  // high, otherwise 0.024 inch (0.014) and 0.4 inch; moves the line down by
  // the height (truncated to dots).
  int PrintBarcode(const std::string& digits, const TextAttributes& attributes);

  int x() const { return x_; }
  int y() const { return y_; }
  int lineHeight() const { return lineHeight_; }
  int pageWidth() const { return pageWidth_; }
  int dpiX() const { return dpiX_; }
  int dpiY() const { return dpiY_; }
  // The printout's height in dots: the current line's top or the lowest
  // drawing, whichever is lower (at least 1).
  int Height() const;
  const TextPlacement& LastText() const { return lastText_; }
  const std::vector<DrawnBar>& LastBars() const { return lastBars_; }

  // The bounding box of everything drawn so far, in dots (empty: all 0).
  struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
  };
  Box InkExtents() const;
  // The family fontconfig gives for a face name, as the texts get it.
  static std::string ResolvedFamily(const std::wstring& face);

  // The printout as a PDF of one page, pageWidthPt points wide and Height()
  // tall, the dots scaled to the page. False (logged) when cairo failed.
  bool WritePdf(double pageWidthPt, std::string& pdf) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int dpiX_, dpiY_, pageWidth_, paperWidthMm_;
  int x_ = 0, y_ = 0, lineHeight_ = 0;
  int bottom_ = 0;  // lowest dot drawn
  TextPlacement lastText_;
  std::vector<DrawnBar> lastBars_;
};

class DrawPrinter : public Printer {
 public:
  DrawPrinter();
  ~DrawPrinter() override;

  // Checks the queue (exists, not stopped, accepts jobs) and reads its media:
  // 0, or 1 with an ERROR line naming the queue and CUPS's message.
  int Open(const std::wstring& name, int type, int baud, int dataBits, int stopBits, int parity) override;
  // Sends the drawn page as one PDF job: 1 when CUPS accepted it (also when
  // nothing was open); 0 when it was not sent or not accepted, and when a
  // drawing step had failed (the incomplete printout is not sent).
  int Close() override;
  int MmToDots(int mm) override;
  int PrintText(const std::wstring& text, const TextAttributes& attributes) override;
  int PrintBitmap(const std::wstring& path, const TextAttributes& attributes) override;
  int PrintBarcode(const std::string& digits, const TextAttributes& attributes) override;
  int PrintImage(const RgbImage& image, const TextAttributes& attributes) override;
  // Cut and WriteRaw: a drawn printout cannot cut or beep (base: nothing).

  const DrawCanvas* Canvas() const { return canvas_.get(); }

 private:
  std::unique_ptr<CupsQueue> queue_;
  std::unique_ptr<DrawCanvas> canvas_;
  double pageWidthPt_ = 0;
  bool failed_ = false;
};

std::unique_ptr<Printer> MakeDrawPrinter();

}  // namespace tickspool
