// Drawing helpers of the kitchen display's custom-painted widgets: pictures
// loaded once and kept scaled, fonts given by their cell height (as the
// settings files give them), colours, and text boxes that wrap and clip.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>

#include <string>

#include "brenvolt/core/Common.h"

wxColour ToWxColour(COLORREF c);

// Pictures by file name (relative to the current folder). Each file is read
// once per process; scaled copies are kept per size. A missing or unreadable
// file gives an invalid bitmap (logged once), never an error box.
namespace imagecache {
bool Exists(const std::wstring& path);
// The same for a picture that may well be missing (a dish without a picture
// of its own): that is logged at DEBUG only; an unreadable file still warns.
bool ExistsOptional(const std::wstring& path);
wxBitmap Get(const std::wstring& path, int width, int height);
// Forgets everything (tests that change the folder).
void Clear();
}  // namespace imagecache

// Draws text into the rectangle: "\n" breaks lines, a tab draws as a blank
// and every other control character draws nothing; long lines wrap at
// blanks (or anywhere in text without blanks) when wrap is set, and nothing
// is drawn outside. align: wxALIGN_* flags.
void DrawTextBox(wxDC& dc, const wxString& text, const wxRect& rect, int align, bool wrap);

// The same for a row of one line (a header, a count): a line feed in the
// text draws as a blank, so the text stays in its row.
void DrawTextLine(wxDC& dc, const wxString& text, const wxRect& rect, int align);

// A text as one row shows it, for controls that draw a label themselves: a
// tab or line feed becomes a blank, other control characters go.
wxString OneLineText(const wxString& text);

// The lines DrawTextBox would draw for a width.
wxArrayString WrapLines(wxDC& dc, const wxString& text, int width, bool wrap);
