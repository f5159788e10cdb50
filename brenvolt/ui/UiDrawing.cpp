// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/UiDrawing.h"

#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>

#include <map>
#include <set>
#include <tuple>

#include "brenvolt/core/AppGlobals.h"
#include "platform/Log.h"
#include "platform/Text.h"

// Converts colours, caches pictures and lays out text for custom painting. The first request for a
// picture reads its file into a process-wide map, and each new size adds a scaled bitmap to the
// same entry. Text goes from cleaning through wrapping to clipped drawing. The text functions
// measure and draw with whatever font the device context holds, so the caller must set it first.
wxColour ToWxColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace imagecache {
namespace {

struct Entry {
  bool loaded = false;
  wxImage image;
  std::map<std::pair<int, int>, wxBitmap> scaled;
};
std::map<std::wstring, Entry> g_images;

void EnsureHandlers() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
}

Entry& Load(const std::wstring& path, bool optional = false) {
  Entry& e = g_images[path];
  if (e.loaded) return e;
  // Set before the file is tried, so a missing or broken file is not looked for again until Clear.
  // The first request also fixes the log level: after Exists has warned, ExistsOptional stays
  // silent.
  e.loaded = true;
  EnsureHandlers();
  if (!wxFileExists(wxString(path))) {
    if (optional) {
      LOG4CPLUS_DEBUG(g_Logger, "picture missing: " << logging::Narrow(path));
    } else {
      LOG4CPLUS_WARN(g_Logger, "picture missing: " << logging::Narrow(path));
    }
    return e;
  }
  wxLogNull quiet;  // a broken file is logged here, not shown
  if (!e.image.LoadFile(wxString(path), wxBITMAP_TYPE_ANY) || !e.image.IsOk()) {
    LOG4CPLUS_WARN(g_Logger, "picture unreadable: " << logging::Narrow(path));
    e.image = wxImage();
  }
  return e;
}

}  // namespace

bool Exists(const std::wstring& path) { return Load(path).image.IsOk(); }

bool ExistsOptional(const std::wstring& path) { return Load(path, true).image.IsOk(); }

wxBitmap Get(const std::wstring& path, int width, int height) {
  Entry& e = Load(path);
  if (!e.image.IsOk() || width <= 0 || height <= 0) return wxBitmap();
  auto key = std::make_pair(width, height);
  auto it = e.scaled.find(key);
  if (it != e.scaled.end()) return it->second;
  // wxImage shares its pixels by reference count; Rescale gives the copy new ones, so the
  // full-size original stays for other sizes.
  wxImage copy = e.image;
  if (copy.GetWidth() != width || copy.GetHeight() != height) copy.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
  wxBitmap bmp(copy);
  e.scaled.emplace(key, bmp);
  return bmp;
}

void Clear() { g_images.clear(); }

}  // namespace imagecache

wxString OneLineText(const wxString& raw) { return wxString(text::OneLine(raw.ToStdWstring())); }

wxArrayString WrapLines(wxDC& dc, const wxString& raw, int width, bool wrap) {
  const wxString shown(text::Drawable(raw.ToStdWstring()));
  wxArrayString out;
  // The '\0' switches off wxSplit's default escape character, a backslash, which would otherwise
  // keep the line feed after it from splitting.
  const wxArrayString paragraphs = wxSplit(shown, '\n', '\0');
  for (const wxString& para : paragraphs) {
    if (!wrap || width <= 0 || dc.GetTextExtent(para).x <= width) {
      out.push_back(para);
      continue;
    }
    wxString line;
    size_t lastBlank = wxString::npos;
    for (size_t i = 0; i < para.length(); ++i) {
      const wxUniChar ch = para[i];
      wxString tryLine = line + ch;
      // The first character is taken even if it is wider than the box, so a very narrow box still
      // gets one character per line.
      if (!line.empty() && dc.GetTextExtent(tryLine).x > width) {
        if (ch == ' ') {  // break at this blank, drop it
          out.push_back(line);
          line.clear();
          lastBlank = wxString::npos;
          continue;
        }
        // With room for five equal characters, "ab cdef" overflows at "e": the blank at 2 sends
        // out "ab", and "cde" starts the next line. A blank at 0 does not count, since it would
        // give an empty line.
        if (lastBlank != wxString::npos && lastBlank > 0) {
          out.push_back(line.substr(0, lastBlank));
          line = line.substr(lastBlank + 1) + ch;
        } else {
          out.push_back(line);
          line = ch;
        }
        lastBlank = wxString::npos;
        for (size_t k = 0; k < line.length(); ++k)
          if (line[k] == ' ') lastBlank = k;
        continue;
      }
      if (ch == ' ') lastBlank = line.length();
      line = tryLine;
    }
    out.push_back(line);
  }
  return out;
}

void DrawTextBox(wxDC& dc, const wxString& text, const wxRect& rect, int align, bool wrap) {
  if (rect.width <= 0 || rect.height <= 0 || text.empty()) return;
  const wxArrayString lines = WrapLines(dc, text, rect.width, wrap);
  const int lineH = dc.GetCharHeight();
  const int total = lineH * static_cast<int>(lines.size());
  int y = rect.y;
  // Text taller than the box starts above it: y 10, height 40 and total 60 give 0, and the clipper
  // cuts 10 pixels off both ends.
  if (align & wxALIGN_CENTER_VERTICAL) y = rect.y + (rect.height - total) / 2;
  else if (align & wxALIGN_BOTTOM) y = rect.GetBottom() + 1 - total;
  wxDCClipper clip(dc, rect);
  for (const wxString& line : lines) {
    // GetBottom is the last row inside the box, hence the + 1.
    if (y >= rect.GetBottom() + 1) break;
    const int w = dc.GetTextExtent(line).x;
    int x = rect.x;
    if (align & wxALIGN_CENTER_HORIZONTAL) x = rect.x + (rect.width - w) / 2;
    else if (align & wxALIGN_RIGHT) x = rect.GetRight() + 1 - w;
    dc.DrawText(line, x, y);
    y += lineH;
  }
}

void DrawTextLine(wxDC& dc, const wxString& text, const wxRect& rect, int align) {
  DrawTextBox(dc, OneLineText(text), rect, align, false);
}
