// The dish card of the item view: one custom-painted window showing one dish
// line (eat type and table, names, condiments, quantity, picture and a
// waiting clock). The main window keeps one card per grid cell for the life
// of a page and refills them at every refresh.
//
// A tap either acts on the dish at once (single-select mode) or selects it
// (multi-select mode); either way the card reports to the main window through
// IItemCardHost, synchronously.
#pragma once

#include <wx/window.h>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/DishCardModel.h"
#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/RefreshLogic.h"
#include "brenvolt/ui/ItemCardHost.h"

class CDlgItemDetailNew2 : public wxWindow {
 public:
  CDlgItemDetailNew2(wxWindow* parent, IItemCardHost* host, const wxPoint& pos);
  ~CDlgItemDetailNew2() override;

  // The size that every card takes (the main window's grid cell).
  static void LayoutControls(int width, int height);
  static wxSize CardSize();

  // The card's own copy of its dish line; the main window assigns to it
  // before each fill.
  CDataOrderDetail& GetRecord() { return m_record; }
  // Empties the card (no dish).
  void Clear();
  void SetCardType(int cardType) { m_cardType = cardType; }
  int GetCardType() const { return m_cardType; }
  // Works out everything the card shows from its record.
  void UpdateView();
  void SetSelected(bool selected);
  bool IsSelected() const { return m_selected; }
  // The keyboard focus, drawn as a frame of its own: it never selects.
  void SetFocusMark(bool on);
  bool HasFocusMark() const { return m_focusMark; }
  // Where the condiment text and the title are drawn (card coordinates), for tests.
  wxRect CondimentRect() const;
  wxRect TitleRect() const;
  void Redraw() { Refresh(false); }
  bool IsExpanded() const { return m_expanded; }
  void SetExpanded(bool expanded) { m_expanded = expanded; }
  void SetExpandable(bool expandable) { m_expandable = expandable; }
  void ToggleExpanded();

  // A tap on the card (a touch, or the Enter key on the focused card).
  void Tap();
  // The 1-second tick of the main window: moves the waiting clock on.
  void TickClock(clk::TimePoint now);

  // What the card shows now (read by tests and by the main window).
  const kitchen::DishCardView& View() const { return m_view; }
  int GetDishId() const { return m_view.dishId; }
  wxString ClockText() const;
  long long WaitingSeconds() const { return m_waitingSeconds; }

  // The process-wide tap gates of all cards.
  static kitchen::TapGate& Gate();

 private:
  void OnPaint(wxPaintEvent& e);
  void OnLeftDown(wxMouseEvent& e);
  void OnKeyDown(wxKeyEvent& e);
  void OnSize(wxSizeEvent& e);
  static wxRect R(const kitchen::Rect& r) { return wxRect(r.x, r.y, r.w, r.h); }
  kitchen::CardLayout Layout(int nameShow) const;
  void DrawPicture(wxDC& dc, const std::wstring& file, const kitchen::Rect& r);

  IItemCardHost* m_host;
  CDataOrderDetail m_record;
  kitchen::DishCardView m_view;
  kitchen::DishCardSettings m_settings;
  kitchen::WaitingClock m_clock;
  long long m_waitingSeconds = 0;
  int m_cardType = 0;
  bool m_selected = false;
  bool m_focusMark = false;
  bool m_expanded = false, m_expandable = false;
};
