// The push button of every window of the kitchen display: a picture for its
// face, the caption drawn over it, a second picture while it is held down.
//
// The face is built once into a cache of two halves (normal on top, pressed
// below) and each paint copies one half: a kiosk screen full of buttons then
// never re-scales pictures or lays out text while it refreshes. The cache is
// rebuilt when Refresh() is called or the size changes; a caption changed
// with SetLabel() alone shows after the next Refresh().
//
// GTK cannot read back what the parent has painted, so a picture with
// transparent parts is blended over a background that the parent hands in
// (SetParentBackground); without one, the parent's background colour is used.
//
// A picture that is missing or unreadable never stops the button: it draws a
// plain flat face with its caption. Loading never opens a dialog.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>
#include <wx/font.h>
#include <wx/image.h>

#include <memory>
#include <string>

#include "brenvolt/core/ImageButtonMath.h"

// A picture shared between buttons and their window: the main window swaps
// two pictures between its filter buttons, so pictures are reference-counted
// rather than owned by one button.
using ButtonPicture = std::shared_ptr<const wxImage>;

class CRoundButton2 : public wxControl {
 public:
  CRoundButton2();
  CRoundButton2(wxWindow* parent, wxWindowID id, const wxString& label = wxString(),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                const wxString& name = wxS("CRoundButton2"));
  bool Create(wxWindow* parent, wxWindowID id, const wxString& label = wxString(),
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
              const wxString& name = wxS("CRoundButton2"));
  ~CRoundButton2() override;

  // Reads a PNG or JPEG file without any message on failure: nullptr when the
  // file is missing or unreadable. A path written with '\' that does not
  // exist is tried again with '/'.
  static ButtonPicture LoadPicture(const std::wstring& path);
  // The pressed face made from a normal one: every colour channel x 1.5 - 0.3,
  // alpha unchanged. nullptr for nullptr.
  static ButtonPicture MakePressedImage(const ButtonPicture& normal);

  // Sets the faces. A missing or unusable pressed picture is generated from
  // the normal one; without a normal picture the button draws plain. Always
  // true. Marks the face for rebuilding; does not repaint.
  bool SetImages(ButtonPicture normal, ButtonPicture pressed);
  // Loads `path` as the normal face and the same name with "_" before the
  // extension as the pressed face (generated when that file is missing).
  bool LoadImages(const std::wstring& path);
  const ButtonPicture& GetNormalImage() const { return m_imgNormal; }
  const ButtonPicture& GetPressedImage() const { return m_imgPressed; }

  // Caption colour of both halves. Does not repaint.
  bool SetTextColor(const wxColour& colour);
  wxColour GetTextColor(int half = 0) const { return m_clrText[half ? 1 : 0]; }
  // The caption font; without one the parent's font is used. An invalid font
  // is refused (false) and nothing changes.
  bool SetFont(const wxFont& font) override;

  // Rebuilds the face at the next paint and repaints the whole button. Call
  // after changing the caption, the size, the pictures or a field.
  void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;

  // Fields read at the next rebuild (call Refresh afterwards).
  void SetCaptionMode(int mode) { m_nCaptionMode = mode; }
  int GetCaptionMode() const { return m_nCaptionMode; }
  void SetCornerTop(const wxString& text) { m_strCornerTop = text; }
  void SetCornerBottom(const wxString& text) { m_strCornerBottom = text; }
  // An icon drawn on both halves; `pos` is an imagebutton::IconPos code.
  void SetIcon(const wxBitmap& icon, int pos = imagebutton::kIconCentre);
  // -1: the shown half follows the pressed state; 0 or 1: always that half.
  void SetForcedState(int state);
  int GetForcedState() const { return m_nForcedState; }

  // What lies behind transparent parts of the pictures. A bitmap is the
  // parent's client area as the parent paints it (the part under the button
  // is cut out of it); a colour fills. Taken at the next rebuild.
  void SetParentBackground(const wxBitmap& parentClientArea);
  void SetParentBackground(const wxColour& colour);

  // The cached face of one half (0 normal, 1 pressed), rebuilt first when due.
  wxBitmap GetFace(int half);
  // The half that the last paint copied to the screen; -1 before the first.
  int GetShownHalf() const { return m_shownHalf; }
  // The mouse (or the space bar) holds the button down over it.
  bool IsHeld() const { return m_held && m_inside; }

  wxBorder GetDefaultBorder() const override { return wxBORDER_NONE; }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void Init();
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);

  void Press();
  void Release(bool click);
  void Repaint();  // repaints without rebuilding the face
  void EnsureFace(const wxSize& size);
  void RebuildFace(int w, int h);
  const wxBitmap& CaptureBackground(int w, int h);

  wxString m_strCornerBottom;
  int m_nCaptionMode = imagebutton::kCaptionBlock;
  imagebutton::Rect m_rect;
  wxColour m_clrText[2];
  wxBitmap m_icon;
  int m_nIconPos = imagebutton::kIconCentre;
  ButtonPicture m_imgNormal;
  ButtonPicture m_imgPressed;
  wxBitmap m_cache;  // W x 2H: normal face on top, pressed below
  wxBitmap m_back;   // the parent's background under the button, W x H
  wxRect m_backRect;  // where m_back was taken, in the parent's client area
  bool m_bDirty = true;
  wxString m_strCornerTop;
  int m_nForcedState = -1;

  wxBitmap m_backSource;
  wxColour m_backColour;  // invalid: the parent's background colour
  bool m_held = false;
  bool m_inside = false;
  bool m_keyHeld = false;
  int m_shownHalf = -1;

  wxDECLARE_DYNAMIC_CLASS(CRoundButton2);
};

// A font as the window layouts describe it: `height` is the cell height in
// pixels (ascent plus descent; its sign is ignored), 0 the default size;
// weight 1 to 1000, 0 normal (400).
wxFont MakeLogFont(int height, int weight, const wxString& face);
