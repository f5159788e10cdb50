// Small pieces that the start-up wizard and the settings windows share:
// their fonts and colours, labels, image buttons with faces, dragging a
// window by its body, and starting the server-address tool.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <string>

#include "brenvolt/core/SettingsPageLogic.h"
#include "brenvolt/ui/ImageButton.h"

namespace settings_ui {

inline const wxColour kWizardBack(0x3B, 0x3B, 0x3B);     // wizard, pages, tiles
inline const wxColour kContainerBack(0x27, 0x27, 0x27);  // the settings container

// The face of [basic] button_font as the main window read it (the wizard
// may run before any main window, e.g. in a test: then the file's value).
wxString ButtonFace();
// Dialog units of a window's font as a dialog template measures them (a
// quarter of the mean width of the Latin letters, an eighth of the text
// height) to pixels.
wxPoint DialogUnitsToPixels(wxWindow* window, const wxPoint& units);
wxRect DialogUnitsToPixels(wxWindow* window, const wxRect& units);

// A font of the given cell height in the button face.
wxFont FaceFont(int height, int weight = 0);

// The language table's text of an id.
wxString Text(unsigned id);

// A white label on the window's background colour.
wxStaticText* MakeLabel(wxWindow* parent, int id, const wxRect& rect, long align = wxALIGN_LEFT);
// Sets a label's text; shown again, so that a label of another length is
// drawn whole.
void SetLabelText(wxStaticText* label, const wxString& text);

// An image button: the picture (and its "_" pressed variant) as its face,
// white caption, the parent's background behind transparent parts.
CRoundButton2* MakeImageButton(wxWindow* parent, int id, const wxRect& rect, const std::wstring& picture,
                               const wxColour& back, const wxFont& font = wxNullFont);
// Two faces given explicitly (toggles, tabs, language buttons).
CRoundButton2* MakeFacedButton(wxWindow* parent, int id, const wxRect& rect, ButtonPicture normal,
                               ButtonPicture pressed, const wxColour& back);

// A press on the window's own area drags the whole top-level window, as a
// press on a caption bar would.
void EnableBodyDrag(wxWindow* window);

// Starts the server-address tool "Hostwand" from the program's folder, no
// shell, without waiting. When it is missing (or cannot start) this is
// logged and shown once per process. Returns the child's id or -1.
int StartHostwand();
// The folder of the running program (of /proc/self/exe); the current folder
// when that cannot be read.
std::wstring ProgramFolder();
// For tests: the message about a missing tool is shown again.
void ResetHostwandNotice();

// One number row of a settings page: caption, minus, value, plus and (when
// the setting has one) reset. Every press shows the new value and writes it.
class NumberRow {
 public:
  struct Ids {
    int caption, minus, value, plus, reset;  // reset 0: the row has none
  };
  // The row's top at y; suffix: the text id shown after the value (0 none).
  NumberRow(wxWindow* page, const settings_page::NumberSetting& setting, int y, const Ids& ids, unsigned captionText,
            unsigned suffix, settings_page::WriteReporter& writes);
  int Value() const { return m_value; }
  void ApplyTexts();
  CRoundButton2* Minus() const { return m_minus; }
  CRoundButton2* Plus() const { return m_plus; }
  CRoundButton2* ResetButton() const { return m_reset; }
  wxStaticText* ValueLabel() const { return m_label; }

 private:
  void Set(int value);
  void ShowValue();

  const settings_page::NumberSetting& m_setting;
  settings_page::WriteReporter& m_writes;
  unsigned m_captionText, m_suffix;
  int m_value = 0;
  wxStaticText* m_caption = nullptr;
  wxStaticText* m_label = nullptr;
  CRoundButton2* m_minus = nullptr;
  CRoundButton2* m_plus = nullptr;
  CRoundButton2* m_reset = nullptr;
};

// One on/off setting: caption and a toggle whose two faces swap.
class ToggleRow {
 public:
  ToggleRow(wxWindow* page, const settings::IntKey& key, settings_page::ToggleRule rule, const wxRect& caption,
            const wxPoint& toggleAt, int captionId, int toggleId, unsigned captionText,
            settings_page::WriteReporter& writes);
  int Value() const { return m_value; }
  bool IsOn() const { return settings_page::IsOn(m_rule, m_value); }
  CRoundButton2* Toggle() const { return m_toggle; }
  void ApplyTexts();

 private:
  void ShowFaces();

  const settings::IntKey m_key;
  settings_page::ToggleRule m_rule;
  settings_page::WriteReporter& m_writes;
  unsigned m_captionText;
  int m_value = 0;
  wxStaticText* m_caption = nullptr;
  CRoundButton2* m_toggle = nullptr;
  ButtonPicture m_on, m_off;
};

// The page rows' geometry.
inline constexpr int kCaptionX = 30, kCaptionW = 200, kControlX = 240;

}  // namespace settings_ui
