// log4cplus before any wx header: wx defines UNICODE, which would switch
// log4cplus to the wide strings that Debian's library is not built for.
#include "platform/Log.h"

#include "brenvolt/ui/ImageButton.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Text.h"

namespace ib = imagebutton;

// Draws a push button from a picture, or as a plain rounded face when it has none, and turns mouse
// and space key input into wxEVT_BUTTON. The normal and pressed faces are drawn one above the
// other into a single bitmap of twice the button's height, and painting only copies the half that
// fits the current state. Setters such as SetImages and SetFont set m_bDirty, and the next paint
// then rebuilds that bitmap. The input handlers keep the held and inside flags, and the click is
// sent from Release alone.
wxIMPLEMENT_DYNAMIC_CLASS(CRoundButton2, wxControl);

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos")); }

// The corner texts' font, shared by every button and kept until the process
// ends (never destroyed, so that no font outlives the toolkit).
const wxFont& CornerFont() {
  static const wxFont* font = new wxFont(wxFontInfo(9).FaceName(wxS("Microsoft YaHei")));
  return *font;
}

// wxWidgets reads a format only after its handler is registered. The lookups avoid adding a second
// handler on later loads; wxImage owns the ones added.
void EnsureImageHandlers() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
}

// With an error_code the check returns false instead of throwing, so an unreachable path counts as
// no file.
bool IsFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// Faces drawn when a button has no picture: flat, with enough contrast for
// the caption colour.
struct PlainFace {
  wxColour fill, border;
};
// A light caption gets a dark face and any other caption a pale one. Half 1 is the pressed face,
// with a darker fill in both cases.
PlainFace PlainFaceFor(const wxColour& text, int half) {
  if (ib::IsLightColour(text.Red(), text.Green(), text.Blue()))
    return half ? PlainFace{wxColour(0x2A, 0x31, 0x3C), wxColour(0x1C, 0x21, 0x29)}
                : PlainFace{wxColour(0x3C, 0x46, 0x56), wxColour(0x56, 0x62, 0x75)};
  return half ? PlainFace{wxColour(0xC3, 0xCC, 0xD8), wxColour(0x8F, 0x9B, 0xAB)}
              : PlainFace{wxColour(0xE2, 0xE8, 0xF0), wxColour(0xA0, 0xAE, 0xC0)};
}

// Draws lines of text centred horizontally in `area`, from `top`, clipped to
// `clip`.
void DrawLines(wxGraphicsContext& gc, const std::vector<std::wstring>& lines, const ib::Rect& area, int top,
               int lineHeight, const ib::Rect& clip, bool rightAligned = false) {
  // The clip is kept between PushState and PopState; left in place, it would cut off everything
  // drawn later, such as the other half.
  gc.PushState();
  gc.Clip(clip.left, clip.top, clip.Width(), clip.Height());
  int y = top;
  for (const std::wstring& line : lines) {
    // A 33 wide line in a 100 wide area at 0 starts at floor(33.5) = 33. A centred line wider than
    // the area starts left of it and is clipped at both ends.
    wxDouble w = 0, h = 0;
    gc.GetTextExtent(line, &w, &h);
    // Whole pixels, so that captions stay sharp.
    const double x = std::floor(rightAligned ? area.right - w : area.left + (area.Width() - w) / 2.0);
    gc.DrawText(line, x, y);
    y += lineHeight;
  }
  gc.PopState();
}

// Measures with the font last set in the context, so SetFont must come first. The result is
// rounded and at least 1, so lines always advance.
int LineHeight(wxGraphicsContext& gc) {
  wxDouble w = 0, h = 0;
  gc.GetTextExtent(wxS("Ag"), &w, &h);
  return std::max(1, int(h + 0.5));
}

// Also measures with the context's current font, so the caller sets the font before wrapping.
std::vector<std::wstring> Wrap(wxGraphicsContext& gc, const std::wstring& text, int width) {
  return ib::WrapText(text, width, [&gc](std::wstring_view s) {
    wxDouble w = 0, h = 0;
    gc.GetTextExtent(wxString(s.data(), s.size()), &w, &h);
    // Rounds a fraction up, so 99.2 counts as 100: a line judged to fit does not lose its last
    // part of a pixel.
    return int(w + 0.999);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CRoundButton2::CRoundButton2() { Init(); }

CRoundButton2::CRoundButton2(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                             const wxSize& size, long style, const wxString& name) {
  Init();
  Create(parent, id, label, pos, size, style, name);
}

void CRoundButton2::Init() {
  m_clrText[0] = *wxBLACK;
  m_clrText[1] = *wxBLACK;
}

bool CRoundButton2::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name) {
  // The face covers the whole control: no erasing, so a paint never flickers.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Handlers are bound only once the window exists; on failure the object stays without them.
  if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE, wxDefaultValidator, name)) return false;
  SetLabel(label);
  // Fills any default width or height from DoGetBestSize, which measures the label when there is
  // no picture, so the label must be set first.
  SetInitialSize(size);

  Bind(wxEVT_PAINT, &CRoundButton2::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CRoundButton2::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CRoundButton2::OnLeftDClick, this);
  Bind(wxEVT_LEFT_UP, &CRoundButton2::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CRoundButton2::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CRoundButton2::OnCaptureLost, this);
  Bind(wxEVT_KEY_DOWN, &CRoundButton2::OnKeyDown, this);
  Bind(wxEVT_KEY_UP, &CRoundButton2::OnKeyUp, this);
  // The cached face fits one size only, so a resize marks it stale. Skip lets the normal size
  // handling run as well.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    m_bDirty = true;
    wxControl::Refresh(false);
    e.Skip();
  });
  return true;
}

// A button can be destroyed while it is pressed; the mouse capture must not outlive the window.
CRoundButton2::~CRoundButton2() {
  if (HasCapture()) ReleaseMouse();
}

// A picture gives its own pixel size. Otherwise the text gets a margin, so a 60 x 20 label asks
// for 84 x 36, and an empty label is measured as "M" to keep a usable size.
wxSize CRoundButton2::DoGetBestSize() const {
  if (m_imgNormal) return wxSize(m_imgNormal->GetWidth(), m_imgNormal->GetHeight());
  wxSize text = GetTextExtent(GetLabel().IsEmpty() ? wxString(wxS("M")) : GetLabel());
  return wxSize(text.x + 24, text.y + 16);
}

// ---------------------------------------------------------------------------
// Pictures

ButtonPicture CRoundButton2::LoadPicture(const std::wstring& path) {
  // Null is the ordinary answer for an empty path, a missing file or an unreadable one; SetImages
  // then falls back to the plain face.
  if (path.empty()) return nullptr;
  std::filesystem::path p(path);
  // On Linux a backslash is an ordinary character in a file name, so the path is tried as written
  // first and with slashes second: res\button\a.png becomes res/button/a.png.
  if (!IsFile(p) && path.find(L'\\') != std::wstring::npos) {
    std::wstring slashed = path;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    p = slashed;
  }
  if (!IsFile(p)) {
    LOG4CPLUS_DEBUG(Log(), "picture not found: " << text::ToUtf8(path));
    return nullptr;
  }
  EnsureImageHandlers();
  auto image = std::make_shared<wxImage>();
  {
    wxLogNull quiet;  // a broken file must not open a message box on a kiosk
    if (!image->LoadFile(wxString(p.wstring()), wxBITMAP_TYPE_ANY) || !image->IsOk()) {
      LOG4CPLUS_DEBUG(Log(), "picture unreadable: " << text::ToUtf8(path));
      return nullptr;
    }
  }
  return image;
}

ButtonPicture CRoundButton2::MakePressedImage(const ButtonPicture& normal) {
  if (!normal || !normal->IsOk()) return nullptr;
  // wxImage copies share their pixels, and writing through GetData does not separate them. Without
  // Copy the normal picture would be darkened or otherwise changed too.
  auto pressed = std::make_shared<wxImage>(normal->Copy());
  // A mask colour would be changed with the others and stop being
  // transparent; as alpha it is kept.
  if (pressed->HasMask()) pressed->InitAlpha();
  // GetData holds three bytes per pixel; wxImage keeps alpha in a separate array, so transparency
  // is not touched.
  ib::MakePressedPixels(pressed->GetData(), size_t(pressed->GetWidth()) * size_t(pressed->GetHeight()));
  return pressed;
}

// The normal picture decides: without a usable one both are cleared, even if a pressed one was
// passed. So either both pictures are set or neither is, which RebuildFace relies on for a
// matching pair of faces.
bool CRoundButton2::SetImages(ButtonPicture normal, ButtonPicture pressed) {
  if (normal && normal->IsOk()) {
    m_imgNormal = std::move(normal);
    // Uses m_imgNormal because the parameter has just been moved from.
    m_imgPressed = pressed && pressed->IsOk() ? std::move(pressed) : MakePressedImage(m_imgNormal);
  } else {
    m_imgNormal.reset();
    m_imgPressed.reset();
  }
  m_bDirty = true;
  // The best size follows the picture, so the size remembered by wxWidgets has to be dropped.
  InvalidateBestSize();
  return true;
}

// The pressed file is looked for only when the normal one loaded; if it is missing, SetImages
// derives it.
bool CRoundButton2::LoadImages(const std::wstring& path) {
  ButtonPicture normal = LoadPicture(path);
  ButtonPicture pressed = normal ? LoadPicture(ib::PressedVariantPath(path)) : nullptr;
  return SetImages(std::move(normal), std::move(pressed));
}

// ---------------------------------------------------------------------------
// Style

bool CRoundButton2::SetTextColor(const wxColour& colour) {
  m_clrText[0] = colour;
  m_clrText[1] = colour;
  m_bDirty = true;
  return true;
}

bool CRoundButton2::SetFont(const wxFont& font) {
  if (!font.IsOk()) return false;
  wxControl::SetFont(font);
  m_bDirty = true;
  return true;
}

// Treats every call as a change of content and forces a new face. Repaint calls the base class
// version instead, because a press only switches halves of the cached bitmap.
void CRoundButton2::Refresh(bool eraseBackground, const wxRect* rect) {
  m_bDirty = true;
  wxControl::Refresh(eraseBackground, rect);
}

// Only stores the icon; call Refresh afterwards to have the face drawn with it.
void CRoundButton2::SetIcon(const wxBitmap& icon, int pos) {
  m_icon = icon;
  m_nIconPos = pos;
}

// Reduces the argument to -1, 0 or 1, the values handed to ChooseHalf: -5 becomes -1 and 7 becomes
// 1.
void CRoundButton2::SetForcedState(int state) { m_nForcedState = state < 0 ? -1 : (state > 0 ? 1 : 0); }

// The bitmap must be in the parent's client coordinates, since CaptureBackground cuts out the part
// at the button's position. Clearing m_back drops the piece cut from the previous source.
void CRoundButton2::SetParentBackground(const wxBitmap& parentClientArea) {
  m_backSource = parentClientArea;
  m_back = wxBitmap();
  m_bDirty = true;
}

void CRoundButton2::SetParentBackground(const wxColour& colour) {
  // A leftover bitmap would be drawn over the new colour.
  m_backSource = wxBitmap();
  m_backColour = colour;
  m_back = wxBitmap();
  m_bDirty = true;
}

// ---------------------------------------------------------------------------
// Face

const wxBitmap& CRoundButton2::CaptureBackground(int w, int h) {
  const wxRect where(GetPosition(), wxSize(w, h));
  // Taken once and kept while the button stays where it is; a move or a new
  // size takes it again, since an old background at a new place would show.
  if (m_back.IsOk() && where == m_backRect) return m_back;
  // The fill is the colour set for this button, else the parent's, else the system's button
  // colour.
  wxColour fill = m_backColour;
  if (!fill.IsOk()) fill = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
  if (!fill.IsOk()) fill = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  m_back = wxBitmap(w, h, 24);
  wxMemoryDC dc(m_back);
  dc.SetBackground(wxBrush(fill));
  dc.Clear();
  if (m_backSource.IsOk()) {
    // Only the overlap is copied. With an 800 x 600 source and a 60 wide button at x 780, 20
    // columns come from the source and the other 40 keep the fill.
    const wxRect part = where.Intersect(wxRect(m_backSource.GetSize()));
    if (!part.IsEmpty()) {
      wxMemoryDC src;
      src.SelectObjectAsSource(m_backSource);
      dc.Blit(part.x - where.x, part.y - where.y, part.width, part.height, &src, part.x, part.y);
    }
  }
  // A bitmap must be released from its memory DC before it is drawn into another one.
  dc.SelectObject(wxNullBitmap);
  m_backRect = where;
  return m_back;
}

// The cache is twice as high as the button: for 120 x 40 it must be 120 x 80, with the pressed
// half starting at y 40.
void CRoundButton2::EnsureFace(const wxSize& size) {
  if (m_bDirty || !m_cache.IsOk() || m_cache.GetWidth() != size.x || m_cache.GetHeight() != 2 * size.y)
    RebuildFace(size.x, size.y);
}

// Paints in layers, each over the one before: background, face, icon, then texts. Whatever is
// placed for half 0 is repeated h pixels lower for half 1.
void CRoundButton2::RebuildFace(int w, int h) {
  m_rect = {0, 0, w, h};
  m_cache = wxBitmap(w, 2 * h, 24);
  wxMemoryDC mem(m_cache);

  // Behind the faces: the parent's background, seen through transparent
  // parts and around a plain face.
  const bool opaque = m_imgNormal && !m_imgNormal->HasAlpha() && !m_imgNormal->HasMask();
  // An opaque picture is stretched over the whole face, so the background is needed only for the
  // other cases.
  if (!opaque) {
    const wxBitmap& back = CaptureBackground(w, h);
    mem.DrawBitmap(back, 0, 0);
    mem.DrawBitmap(back, 0, h);
  }

  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(mem));
  if (!gc) {
    mem.SelectObject(wxNullBitmap);
    // Cleared although no face was drawn, so that the next paint does not try again at once; a
    // later change or resize does.
    m_bDirty = false;
    return;
  }
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  gc->SetInterpolationQuality(wxINTERPOLATION_BEST);

  const ButtonPicture faces[2] = {m_imgNormal, m_imgPressed};
  for (int half = 0; half < 2; ++half) {
    if (faces[half]) {
      // Scaled here rather than by the context: a context blends the
      // picture's edges with what lies outside it, which fringes the face.
      const wxImage& src = *faces[half];
      const wxImage scaled =
          src.GetWidth() == w && src.GetHeight() == h ? src : src.Scale(w, h, wxIMAGE_QUALITY_HIGH);
      gc->DrawBitmap(gc->CreateBitmapFromImage(scaled), 0, h * half, w, h);
    } else {
      const PlainFace face = PlainFaceFor(m_clrText[half], half);
      gc->SetBrush(wxBrush(face.fill));
      gc->SetPen(wxPen(face.border, 1));
      // At most 8 and at most a quarter of the shorter side: a height of 24 gives 6, a height of
      // 40 or more gives 8 if the width allows it.
      const double radius = std::min(8.0, std::min(w, h) / 4.0);
      // The half pixel offset centres the one pixel border on whole pixels, and the reduced size
      // keeps its far edges inside this half.
      gc->DrawRoundedRectangle(0.5, h * half + 0.5, std::max(0, w - 1), std::max(0, h - 1), radius);
    }
  }

  const std::wstring caption = GetLabel().ToStdWstring();
  const wxFont captionFont = GetFont().IsOk() ? GetFont() : *wxNORMAL_FONT;

  // Icon, then the rectangle that is left for the texts.
  ib::Rect captionRect = m_rect;
  if (m_icon.IsOk()) {
    int iconW = m_icon.GetWidth(), iconH = m_icon.GetHeight();
    if (iconW <= 0 || iconH <= 0) iconW = iconH = ib::kDefaultIconSize;
    int captionHeight = 0;
    // Only this placement passes a caption height to LayoutIcon. The caption is wrapped to the
    // full width here, and the font must be set before measuring; the colour plays no part.
    if (m_nIconPos == ib::kIconBelowCaption && !caption.empty()) {
      gc->SetFont(captionFont, m_clrText[0]);
      captionHeight = int(Wrap(*gc, caption, w).size()) * LineHeight(*gc);
    }
    const ib::IconLayout layout = ib::LayoutIcon(m_rect, iconW, iconH, !caption.empty(), m_nIconPos, captionHeight);
    for (int half = 0; half < 2; ++half)
      gc->DrawBitmap(m_icon, layout.icon.left, layout.icon.top + h * half, iconW, iconH);
    captionRect = layout.caption;
  }

  for (int half = 0; half < 2; ++half) {
    const ib::Rect area = captionRect.Offset(0, h * half);
    const ib::CornerLayout corners =
        ib::LayoutCorners(area, !m_strCornerTop.IsEmpty(), !m_strCornerBottom.IsEmpty());
    // Corner texts use their own smaller font, so the caption font has to be set again further
    // down.
    if (!m_strCornerTop.IsEmpty() || !m_strCornerBottom.IsEmpty()) {
      gc->SetFont(CornerFont(), m_clrText[half]);
      const int lh = LineHeight(*gc);
      if (!m_strCornerTop.IsEmpty()) {
        const auto lines = Wrap(*gc, m_strCornerTop.ToStdWstring(), corners.corner.Width());
        DrawLines(*gc, lines, corners.corner, corners.corner.top, lh, corners.corner, true);
      }
      if (!m_strCornerBottom.IsEmpty()) {
        // The bottom text is a single line whose top is one line height above the edge: bottom 40
        // and line height 14 give 26.
        DrawLines(*gc, {ib::SingleLine(m_strCornerBottom.ToStdWstring())}, corners.corner,
                  corners.corner.bottom - lh, lh, corners.corner, true);
      }
    }
    // Comes after the corner texts, so a button without a caption still shows them.
    if (caption.empty()) continue;
    gc->SetFont(captionFont, m_clrText[half]);
    const int lh = LineHeight(*gc);
    const ib::Rect r = corners.caption;
    std::vector<std::wstring> lines;
    if (m_nCaptionMode == ib::kCaptionBottom)
      lines = {ib::SingleLine(caption)};
    else
      lines = Wrap(*gc, caption, r.Width());
    // Gets the height of the whole block, so 3 lines of 18 are placed as 54.
    const ib::Rect placed = ib::PlaceCaption(r, m_nCaptionMode, int(lines.size()) * lh, lh);
    DrawLines(*gc, lines, r, placed.top, lh, r);
  }

  // The context may hold back drawing until it is destroyed, so it goes before the bitmap is taken
  // out of the DC.
  gc.reset();
  mem.SelectObject(wxNullBitmap);
  m_bDirty = false;
}

// Returns one half at the current client size, building the face first if needed; any non-zero
// half means pressed. A button without area gives an invalid bitmap, so callers check IsOk.
wxBitmap CRoundButton2::GetFace(int half) {
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return wxBitmap();
  EnsureFace(size);
  return m_cache.GetSubBitmap(wxRect(0, half ? size.y : 0, size.x, size.y));
}

void CRoundButton2::OnPaint(wxPaintEvent&) {
  // Created before the size check, because a paint handler has to create its paint DC even when it
  // draws nothing.
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  EnsureFace(size);
  m_shownHalf = ib::ChooseHalf(IsHeld(), m_nForcedState);
  wxMemoryDC mem;
  mem.SelectObjectAsSource(m_cache);
  dc.Blit(0, 0, size.x, size.y, &mem, 0, size.y * m_shownHalf);
}

// ---------------------------------------------------------------------------
// Mouse and keys

void CRoundButton2::Repaint() { wxControl::Refresh(false); }

void CRoundButton2::Press() {
  m_held = true;
  m_inside = true;
  // With the mouse captured, a release outside the button still arrives here and ends the hold.
  if (!HasCapture()) CaptureMouse();
  Repaint();
  // Paints the pressed face now instead of waiting for the event loop.
  Update();
}

void CRoundButton2::Release(bool click) {
  // Saved before the flags are cleared. A press that is dragged off and released outside leaves
  // this false and sends no click.
  const bool wasInside = m_inside;
  m_held = false;
  m_keyHeld = false;
  m_inside = false;
  // State and capture are settled before the event goes out, so a handler that opens a dialog does
  // not find the mouse still captured.
  if (HasCapture()) ReleaseMouse();
  Repaint();
  if (!click || !wasInside || !IsEnabled()) return;
  // Last: the handler may hide or even destroy this button.
  wxCommandEvent clicked(wxEVT_BUTTON, GetId());
  clicked.SetEventObject(this);
  ProcessWindowEvent(clicked);
}

void CRoundButton2::OnLeftDown(wxMouseEvent&) {
  if (!IsEnabled()) return;
  Press();
}

// A quick second tap is a second click: where the toolkit reports the second
// press only as a double click, it is taken as a press.
void CRoundButton2::OnLeftDClick(wxMouseEvent& event) {
  // If the toolkit also reported this press as a plain button down, the button is already held and
  // must not be pressed twice.
  if (m_held) return;
  OnLeftDown(event);
}

void CRoundButton2::OnLeftUp(wxMouseEvent& event) {
  // A hold begun with the space key ends with that key, not with the mouse.
  if (!m_held || m_keyHeld) return;
  // Tested again from the release position, since the last motion event may be older.
  m_inside = GetClientRect().Contains(event.GetPosition());
  Release(true);
}

void CRoundButton2::OnMotion(wxMouseEvent& event) {
  if (!m_held || m_keyHeld) return;
  const bool inside = GetClientRect().Contains(event.GetPosition());
  // Repaints only when the pointer crosses the edge; moving back in while still held sets the
  // inside flag again.
  if (inside != m_inside) {
    m_inside = inside;
    Repaint();
  }
}

// wxWidgets requires a window that captures the mouse to handle this event. The capture is already
// gone, so Release is not used, and no click is sent.
void CRoundButton2::OnCaptureLost(wxMouseCaptureLostEvent&) {
  m_held = false;
  m_inside = false;
  Repaint();
}

void CRoundButton2::OnKeyDown(wxKeyEvent& event) {
  // Other keys are passed on, so that keyboard navigation and shortcuts keep working.
  if (event.GetKeyCode() != WXK_SPACE || !IsEnabled()) {
    event.Skip();
    return;
  }
  // Key repeat sends further key downs while space is held; they are ignored, as is space during a
  // mouse press.
  if (m_held) return;
  // A key has no position, so it counts as inside, which lets Release send the click. The mouse is
  // not captured.
  m_held = m_inside = m_keyHeld = true;
  Repaint();
}

void CRoundButton2::OnKeyUp(wxKeyEvent& event) {
  // A key up counts only if the key went down here, not when focus arrives with space already
  // held.
  if (event.GetKeyCode() != WXK_SPACE || !m_keyHeld) {
    event.Skip();
    return;
  }
  Release(true);
}

// ---------------------------------------------------------------------------

wxFont MakeLogFont(int height, int weight, const wxString& face) {
  // The sign is dropped, so -20 and 20 ask for the same height; 0 takes the normal font's point
  // size and skips the correction below.
  const int cellTarget = std::abs(height);
  wxFontInfo info = cellTarget == 0 ? wxFontInfo(wxNORMAL_FONT->GetPointSize()) : wxFontInfo(wxSize(0, cellTarget));
  // Zero or a negative weight means normal; anything above 1000 becomes 1000.
  info.Weight(weight > 0 ? std::clamp(weight, 1, 1000) : int(wxFONTWEIGHT_NORMAL));
  if (!face.IsEmpty()) info.FaceName(face);
  wxFont font(info);
  if (cellTarget == 0 || !font.IsOk()) return font;
  // The toolkit's pixel size is close to the cell height but not exact for
  // every face: measure once and correct, so that text laid out for a given
  // height fits it.
  wxBitmap probe(1, 1);
  wxMemoryDC dc(probe);
  dc.SetFont(font);
  const int cell = dc.GetCharHeight();
  if (cell > 0 && cell != cellTarget) {
    wxFont corrected = font;
    // Scales by target over measured height: target 20 with a measured 25 gives 400 / 25 = 16.
    corrected.SetPixelSize(wxSize(0, std::max(1, cellTarget * cellTarget / cell)));
    dc.SetFont(corrected);
    // The corrected font is taken only if it fits. With target 20 and a measured 18 the try is
    // size 22; if that measures 21, the first font stays.
    if (dc.GetCharHeight() <= cellTarget) font = corrected;
  }
  dc.SelectObject(wxNullBitmap);
  return font;
}
