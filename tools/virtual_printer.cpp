// A virtual receipt printer for the demo: a network printer at
// <address>:9100 that answers the status query as a ready printer and keeps
// each ticket it receives as text (the decoded lines) and as a picture of the
// paper (PNG: the text in a monospaced CJK font with its sizes, bold,
// underline and alignment; pictures and bar codes as the dots the printer
// would print; a dashed line where the paper is cut).
//
//   virtual_printer --address 127.0.0.9 --out demo/tickets [--latest demo/ticket] [--code-page 936]
//
// Ticket n becomes <out>/ticket-000n.txt and .png; with --latest the newest
// is also copied to <latest>.txt and <latest>.png. Port 9100 needs root, or a
// network namespace of one's own (unshare -rn). Ends on SIGINT or SIGTERM.
#include <cairo/cairo.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/PrinterSink.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// 80 mm paper: 72 mm printed at 8 dots a millimetre, font A 12 x 24 dots.
constexpr int kPrintWidth = 576;
constexpr int kMargin = 24;
constexpr int kFontDots = 24;
constexpr char kFace[] = "Noto Sans Mono CJK SC";

// One thing on the paper, top to bottom: a text line, a picture, a cut.
struct Piece {
  enum Kind { Line, Picture, Cut } kind = Line;
  std::size_t line = 0;              // Line: index into lines
  testsupport::BitImage picture;     // Picture
};

// How many text lines the stream holds before `offset`: where a picture, a
// bar code or a cut sits among the lines.
std::size_t LinesBefore(std::string_view job, std::size_t offset, int codePage) {
  return testsupport::DecodeEscPos(job.substr(0, offset), codePage).lines.size();
}

std::vector<Piece> Layout(std::string_view job, const testsupport::EscPosDecoded& d, int codePage) {
  // (lines before, order) -> piece; lines come after what sits before them.
  std::multimap<std::pair<std::size_t, int>, Piece> order;
  for (std::size_t i = 0; i < d.lines.size(); ++i) order.emplace(std::make_pair(i, 1), Piece{Piece::Line, i, {}});
  // Consecutive bands are one picture.
  std::vector<testsupport::EscPosBand> group;
  std::size_t groupAt = 0;
  auto flush = [&] {
    if (group.empty()) return;
    order.emplace(std::make_pair(groupAt, 0), Piece{Piece::Picture, 0, testsupport::RasteriseBands(group, 0)});
    group.clear();
  };
  for (const auto& band : d.bands) {
    const std::size_t at = LinesBefore(job, band.offset, codePage);
    if (!group.empty() && at != groupAt) flush();
    groupAt = at;
    group.push_back(band);
  }
  flush();
  for (const auto& code : d.barcodes) {
    testsupport::BitImage bars = testsupport::RenderBarcode(code, 0);
    if (bars.width > 0) order.emplace(std::make_pair(LinesBefore(job, code.offset, codePage), 0), Piece{Piece::Picture, 0, bars});
  }
  for (const auto& c : d.commands) {
    if (c.name == "GS V" || c.name == "ESC i" || c.name == "ESC m")
      order.emplace(std::make_pair(LinesBefore(job, c.offset, codePage), 2), Piece{Piece::Cut, 0, {}});
  }
  std::vector<Piece> out;
  for (auto& [key, piece] : order) out.push_back(std::move(piece));
  return out;
}

void SelectFont(cairo_t* cr, const testsupport::EscPosMode& mode) {
  cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL, mode.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  const bool wide = mode.doubleWidth || mode.kanjiDoubleWidth;
  const bool tall = mode.doubleHeight || mode.kanjiDoubleHeight;
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, kFontDots * (wide ? 2 : 1), kFontDots * (tall ? 2 : 1));
  cairo_set_font_matrix(cr, &m);
}

int LineHeight(const std::vector<const testsupport::EscPosTextRun*>& runs) {
  int height = kFontDots, spacing = 30;
  for (const auto* r : runs) {
    if (r->mode.doubleHeight || r->mode.kanjiDoubleHeight) height = 2 * kFontDots;
    if (r->mode.lineSpacing >= 0) spacing = r->mode.lineSpacing;
  }
  return std::max(height + 6, spacing);
}

// Draws the paper; `measure` only computes the height.
int Draw(cairo_t* cr, std::string_view job, const testsupport::EscPosDecoded& d, int codePage) {
  const std::vector<Piece> pieces = Layout(job, d, codePage);
  int y = kMargin;
  for (const Piece& piece : pieces) {
    if (piece.kind == Piece::Cut) {
      y += 8;
      if (cr) {
        const double dash[] = {10, 6};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 1.5);
        cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, kPrintWidth + 2 * kMargin, y + 0.5);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
      }
      y += 16;
      continue;
    }
    if (piece.kind == Piece::Picture) {
      const auto& p = piece.picture;
      if (cr) {
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        for (int py = 0; py < p.height; ++py) {
          for (int px = 0; px < p.width; ++px) {
            if (p.At(px, py)) cairo_rectangle(cr, kMargin + px, y + py, 1, 1);
          }
        }
        cairo_fill(cr);
      }
      y += p.height + 4;
      continue;
    }
    std::vector<const testsupport::EscPosTextRun*> runs;
    for (const auto& r : d.runs) {
      if (r.line == piece.line) runs.push_back(&r);
    }
    const int height = LineHeight(runs);
    if (cr && !runs.empty()) {
      // The width of the whole line decides where an aligned line starts.
      double width = 0;
      for (const auto* r : runs) {
        SelectFont(cr, r->mode);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text::ToUtf8(r->text).c_str(), &e);
        width += e.x_advance;
      }
      double x = kMargin;
      const int align = runs.front()->mode.align;
      if (align == 1) x = kMargin + std::max(0.0, (kPrintWidth - width) / 2);
      if (align == 2) x = kMargin + std::max(0.0, kPrintWidth - width);
      const double baseline = y + height - 6;
      for (const auto* r : runs) {
        if (r->position >= 0) x = kMargin + r->position;
        SelectFont(cr, r->mode);
        const std::string utf8 = text::ToUtf8(r->text);
        cairo_text_extents_t e;
        cairo_text_extents(cr, utf8.c_str(), &e);
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, utf8.c_str());
        if (r->mode.underline > 0) {
          cairo_set_line_width(cr, r->mode.underline);
          cairo_move_to(cr, x, baseline + 3);
          cairo_line_to(cr, x + e.x_advance, baseline + 3);
          cairo_stroke(cr);
        }
        x += e.x_advance;
      }
    }
    y += height;
  }
  return y + kMargin;
}

bool WritePng(std::string_view job, const testsupport::EscPosDecoded& d, int codePage, const fs::path& file) {
  const int height = Draw(nullptr, job, d, codePage);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPrintWidth + 2 * kMargin, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.99, 0.99, 0.97);  // receipt paper
  cairo_paint(cr);
  Draw(cr, job, d, codePage);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::cerr << "virtual printer: cannot write " << file << ": " << cairo_status_to_string(status) << "\n";
    return false;
  }
  return true;
}

bool WriteText(const testsupport::EscPosDecoded& d, const fs::path& file) {
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  for (const auto& line : d.lines) f << text::ToUtf8(line) << "\n";
  f.close();
  if (!f) {
    std::cerr << "virtual printer: cannot write " << file << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

// Copies through a temporary name, so that a reader never sees half a file.
void CopyLatest(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::path tmp = to.parent_path() / ("." + to.filename().string() + ".tmp");
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) std::cerr << "virtual printer: cannot copy " << from << " to " << to << ": " << ec.message() << "\n";
}

int Usage() {
  std::cerr << "usage: virtual_printer --address A.B.C.D --out FOLDER [--latest PATH-STEM] [--code-page N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.9";
  fs::path out, latest;
  int codePage = 936;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--address") address = argv[++i];
    else if (a == "--out") out = argv[++i];
    else if (a == "--latest") latest = argv[++i];
    else if (a == "--code-page") codePage = std::atoi(argv[++i]);
    else return Usage();
  }
  if (out.empty()) return Usage();
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::cerr << "virtual printer: cannot make " << out << ": " << ec.message() << "\n";
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  testsupport::PrinterSink printer(address);  // answers 10 04 02 with "ready"
  if (!printer.ok()) {
    std::cerr << "virtual printer: cannot listen at " << address << ":9100: " << printer.error()
              << " (port 9100 needs root or a network namespace of one's own: unshare -rn)\n";
    return 1;
  }
  std::cout << "virtual printer: ready at " << address << ":9100, tickets go to " << out.string() << std::endl;

  std::size_t seen = 0;
  int tickets = 0;
  while (!g_stop) {
    if (!printer.WaitForJobs(seen + 1, 200ms)) continue;
    const std::vector<std::string> jobs = printer.Jobs();
    for (; seen < jobs.size(); ++seen) {
      const std::string& job = jobs[seen];
      const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(job, codePage);
      // A connection that only asked for the status is no ticket.
      if (d.lines.empty() && d.bands.empty() && d.barcodes.empty()) continue;
      ++tickets;
      char stem[32];
      std::snprintf(stem, sizeof stem, "ticket-%04d", tickets);
      const fs::path txt = out / (std::string(stem) + ".txt"), png = out / (std::string(stem) + ".png");
      const bool textOk = WriteText(d, txt);
      const bool pngOk = WritePng(job, d, codePage, png);
      if (!latest.empty()) {
        if (textOk) CopyLatest(txt, latest.string() + ".txt");
        if (pngOk) CopyLatest(png, latest.string() + ".png");
      }
      std::cout << "virtual printer: ticket " << tickets << " (" << job.size() << " bytes, " << d.lines.size()
                << " lines) -> " << png.string();
      if (!d.problems.empty()) std::cout << "; " << d.problems.size() << " bytes not understood: " << d.problems[0];
      std::cout << std::endl;
    }
  }
  std::cout << "virtual printer: " << tickets << " tickets printed" << std::endl;
  return 0;
}
