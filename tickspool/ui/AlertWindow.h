// The operator alert: a small window without a caption at the bottom right
// of the work area that slides up into place, stays on top, closes with its
// OK button or by itself after 60 s, and can be dragged by a press anywhere.
// Several can be open at once, on top of each other. Each deletes itself.
#pragma once

// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <chrono>

namespace tickspool::ui {

class CAlertWindow : public wxFrame {
 public:
  static constexpr std::chrono::milliseconds kSlideTime{800};
  static constexpr std::chrono::milliseconds kLifetime{60000};

  // Creates and shows the window (without taking the focus from the
  // kitchen display). The title is shown as given.
  CAlertWindow(const wxString& title, const wxString& body);
  ~CAlertWindow() override;

  // Where the window comes to rest: its right edge 20 pixels left of the
  // work area's right edge, its bottom on the work area's bottom.
  wxPoint FinalPosition() const { return final_; }
  bool IsSliding() const { return slideTimer_.IsRunning(); }
  wxString TitleText() const { return titleText_; }
  wxString BodyText() const { return bodyText_; }
  wxButton* OkButton() const { return ok_; }

  // The alert windows open now.
  static int OpenCount();
  // Replaces the 60 s lifetime of windows created afterwards (tests); 0 restores it.
  static void SetLifetimeForTest(std::chrono::milliseconds lifetime);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSlide(wxTimerEvent& event);
  void OnLifetime(wxTimerEvent& event);
  void OnOk(wxCommandEvent& event);
  void OnMouseDown(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnMouseUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void BindDrag(wxWindow* w);
  void CloseAlert();

  const wxString titleText_;
  const wxString bodyText_;
  wxStaticText* title_ = nullptr;
  wxStaticText* body_ = nullptr;
  wxButton* ok_ = nullptr;
  wxTimer slideTimer_;
  wxTimer lifeTimer_;
  wxPoint final_;
  int startY_ = 0;
  std::chrono::steady_clock::time_point slideStart_;
  bool dragging_ = false;
  wxPoint dragOffset_;  // mouse position on the screen minus the window's
  bool closing_ = false;
};

}  // namespace tickspool::ui
