// A window as the screen shows it, saved as a PNG: what a window test leaves
// among its artifacts for a person to look at. Header only: the support
// library itself does not link wx.
#pragma once

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/window.h>

#include <filesystem>

namespace testsupport {

// true when the file was written.
inline bool SaveScreenshot(const wxWindow* w, const std::filesystem::path& file) {
  wxScreenDC screen;
  const wxRect r = w->GetScreenRect();
  wxBitmap bmp(r.width, r.height, 24);
  {
    wxMemoryDC mem(bmp);
    mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  }
  return bmp.ConvertToImage().SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG);
}

}  // namespace testsupport
