// The main window's refresh: the timers, the reload of the current page,
// the delay filter, the marking of identical dishes and the new-dish tone.
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"

#include <wx/app.h>
#include <wx/panel.h>

#include <algorithm>
#include <filesystem>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlgParts.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Sound.h"
#include "platform/Text.h"

// ---------------------------------------------------------------------------
// Timers, refresh

void CBrenvoltDlg::StartTimers() {
  m_refreshTimer.Stop();
  if (m_ended) return;
  if (!m_refreshTimer.Start(m_refreshSeconds * 1000)) {
    AfxMessageBox(L"The timer didn't take effect, does not automatically refresh");
  }
}

void CBrenvoltDlg::OnRefreshTimer(wxTimerEvent&) { RefreshPage(); }

void CBrenvoltDlg::OnClockTick(wxTimerEvent&) {
  if (m_ended) return;
  const clk::TimePoint now = clk::Now();
  for (CDlgItemDetailNew2* c : m_cards)
    if (c->IsShown()) c->TickClock(now);
  for (CDlgItemOrder* t : m_tickets)
    if (t->IsShown()) t->TickClock(now);
}

void CBrenvoltDlg::RefreshPage() {
  // While the window waits for the database, the refresh after the wait
  // shows the page.
  if (m_ended || !m_started || m_reconnecting) return;
  if (m_inRefresh || m_inAction || m_loading) {
    // Reached from inside a refresh, an action or the start-up loads (an
    // event handled while one of their message boxes was open): run once
    // more when it is over.
    m_refreshPending = true;
    return;
  }
  // A statement of an action found the server gone: wait for it rather
  // than run the refresh's statements into the same loss.
  if (m_db.TakeLostConnection()) {
    LostConnection("RefreshPage");
    return;
  }
  // Start-up data that met a lost connection loads first, whatever led here
  // (the connection may have come back without the window noticing): no
  // page is shown and no tap acts without it.
  if (m_owedLoads.any() && !RunOwedLoads()) {
    LostConnection("RefreshPage");
    return;
  }
  m_inRefresh = true;
  DoRefreshPage();
  m_inRefresh = false;
  if (m_ended) return;
  // The counters and the new-dish check run after the page's own loads.
  if (!m_reconnecting && m_db.TakeLostConnection()) {
    LostConnection("RefreshPage");
    return;
  }
  ++m_refreshCount;
  // A chosen table whose dishes are all gone: back to every table.
  if (m_view == VIEW_ITEM && m_itemList.empty() && m_tableId > 0) {
    m_refreshPending = false;
    SetShowType(m_showType);
    return;
  }
  RunPendingLater();
}

void CBrenvoltDlg::RunPendingLater() {
  if (m_ended) return;
  // Queued, not run here: the caller may be a card's own handler, and a
  // relayout destroys the cards.
  if (m_relayoutPending) {
    m_relayoutPending = false;
    CallAfter([this] { RequestRelayout(); });
  }
  if (m_refreshPending) {
    m_refreshPending = false;
    CallAfter([this] { RefreshPage(); });
  }
}

void CBrenvoltDlg::LostConnection(const char* where) {
  // Nobody stands at a kitchen screen to start it again: it waits for the
  // server as at start and goes on by itself.
  LOG4CPLUS_ERROR(g_Logger, where << ": the connection to the database is lost; waiting for the database server");
  m_refreshTimer.Stop();
  WaitForDatabase();
}

void CBrenvoltDlg::DoRefreshPage() {
  m_refreshTimer.Stop();
  const int perPage = WidgetCount();
  const int first = m_page * perPage;

  if (m_mode == kitchen::MODE_TV) {
    // The call board draws its two lists itself.
    for (CDlgItemDetailNew2* c : m_cards) c->Hide();
    for (CDlgItemOrder* t : m_tickets) t->Hide();
    if (!RefreshBoardLists()) {
      LostConnection("RefreshPage");
      return;
    }
    for (CRoundButton2* b : m_tableButtons) b->Hide();
    m_panel->Refresh(false);
    StartTimers();
    return;
  }

  int n = 0;
  std::vector<std::unique_ptr<CDataOrderDetail>> newList;
  if (m_view == VIEW_ITEM) {
    m_busy = true;
    std::vector<CDataOrderDetail*> loaded;
    n = m_db.LoadItemList(m_showType, m_tableId, loaded);
    for (CDataOrderDetail* p : loaded) newList.emplace_back(p);
    if (n >= 0) {
      // The rows appended before a failure are ours as well.
      n = static_cast<int>(newList.size());
      if (m_showType == SHOW_UNFINISHED && m_delayMinute > 0) n = ApplyDelayFilter(newList);
    }
    if (n < 0) {
      m_busy = false;
      LostConnection("RefreshPage");
      return;
    }
    for (CDlgItemDetailNew2* c : m_cards) c->Disable();
  } else if (m_view == VIEW_ORDER) {
    if (!RefreshOrderPage(first, perPage, n)) return;
  }

  // Fill the page.
  if (m_view == VIEW_ITEM) {
    // A selection belongs to the dish, not to the place: a card stays
    // selected only while it shows the same dish line, so that an action can
    // never fall on a dish that moved into a selected card.
    std::set<std::wstring> selectedIds;
    for (CDlgItemDetailNew2* c : m_cards)
      if (c->IsSelected() && c->GetDishId() != 0) selectedIds.insert(c->View().orderDetailId);
    for (CDlgItemDetailNew2* c : m_cards) c->Clear();
    m_itemList = std::move(newList);
    n = CombineSameItems();
    for (int i = 0; i < perPage; ++i) {
      CDlgItemDetailNew2* card = m_cards[i];
      if (first + i < n) {
        card->GetRecord() = *m_itemList[first + i];
        card->SetCardType(m_showType);
        card->UpdateView();
      }
      const bool keep = card->GetDishId() != 0 && selectedIds.count(card->View().orderDetailId) != 0;
      if (card->IsSelected() != keep) card->SetSelected(keep);
      card->Refresh(false);
    }
  }
  UpdateTableBar();
  if (m_view == VIEW_ITEM)
    for (CDlgItemDetailNew2* c : m_cards) c->Enable();

  // Pages.
  int pages = 0;
  if (m_view == VIEW_ORDER) {
    if (n == 0 && m_page > 0) {
      // The orders of this page are gone (completed elsewhere): the page
      // before is shown at once, as in the item view.
      m_lastPage = true;
      --m_page;
      m_repaint = true;
      m_refreshPending = true;
      StartTimers();
      return;
    }
    for (int i = 0; i < perPage; ++i) m_tickets[i]->Show(i < n);
    pages = kitchen::PageCount(GetItemCnt(m_showType), perPage);
    m_lastPage = !(m_page + 1 < pages);
  } else {
    const kitchen::ItemPage page = kitchen::ComputeItemPage(n, m_page, perPage);
    if (page.stepBack) {
      // The records of this page are gone and its cards are already empty:
      // the page before is shown at once, by a refresh right after this one.
      m_lastPage = true;
      m_page = std::max(0, m_page - 1);
      m_repaint = true;
      m_busy = false;
      m_refreshPending = true;
      StartTimers();
      return;
    }
    for (int i = 0; i < perPage; ++i) m_cards[i]->Show(i < page.shown);
    pages = page.pages;
    m_lastPage = page.lastPage;
  }

  if (n >= 1 || n != m_itemCount) {
    m_repaint = true;
    m_itemCount = n;
  }
  m_busy = false;

  m_pageLabel = wxString::Format("%d/%d", m_page + 1, pages);
  m_pageLabelShown = true;
  ShowButton(ids::kPrevPage, true);
  ShowButton(ids::kNextPage, true);
  m_panel->Refresh(false);

  UpdateItemCounters();
  UpdateOrderCounters();
  UpdateActionButtons();

  if (m_view == VIEW_ITEM) {
    m_pageWidgets = std::clamp(n - first, 0, perPage);
    m_focus = kitchen::ClampFocus(m_focus, m_pageWidgets);
    // Only the focus mark follows the keyboard; a selection is the cook's.
    UpdateFocusMarks();
  }

  if (m_mode == kitchen::MODE_KITCHEN) CheckHasNewItem();
  StartTimers();
}

int CBrenvoltDlg::ApplyDelayFilter(std::vector<std::unique_ptr<CDataOrderDetail>>& list) {
  const std::time_t now = std::time(nullptr);
  std::erase_if(list, [&](const std::unique_ptr<CDataOrderDetail>& r) {
    return kitchen::IsHeldBack(r->FieldOrEmpty(L"eat_type"), r->FieldOrEmpty(L"order_time"), m_checkOpenDelay,
                               m_delayMinute, now);
  });
  return static_cast<int>(list.size());
}

int CBrenvoltDlg::CombineSameItems() {
  if (m_showType == SHOW_SUSPENDED || m_showType == SHOW_DONE || m_mode == kitchen::MODE_PASS)
    return static_cast<int>(m_itemList.size());

  // Manual combine groups: the members leave the list, the lead carries the sum.
  for (size_t i = 0; i < m_itemList.size();) {
    const int id = text::ToInt(m_itemList[i]->FieldOrEmpty(L"order_detail_id"));
    bool removed = false;
    for (const auto& group : m_combineGroups) {
      if (group.empty() || !group.count(id)) continue;
      if (group.begin()->first != id) {
        m_itemList.erase(m_itemList.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
      int sum = 0;
      std::wstring members;
      for (auto [memberId, qty] : group) {
        sum += qty;
        members = text::Format(L"%s,%d", members.c_str(), memberId);
      }
      m_itemList[i]->GetField(L"CombineNum") = text::Format(L"%d", sum);
      m_itemList[i]->GetField(L"CombineItem") = members;
    }
    if (!removed) ++i;
  }

  // Identical dishes: every one that has a twin later in the list is marked.
  std::vector<kitchen::DishIdentity> dishes;
  dishes.reserve(m_itemList.size());
  for (const auto& r : m_itemList) {
    dishes.push_back({r->FieldOrEmpty(L"menu_item_id"), r->FieldOrEmpty(L"unit"), r->FieldOrEmpty(L"eat_type"),
                      r->FieldOrEmpty(L"description"), r->FieldOrEmpty(L"item_type"),
                      r->FieldOrEmpty(L"menu_item_name")});
  }
  const std::vector<bool> marks = kitchen::MarkSameDishes(dishes, [this](size_t i) {
    return GetCondimentNames(static_cast<long>(text::ToInt64(m_itemList[i]->FieldOrEmpty(L"order_detail_id"))));
  });
  for (size_t i = 0; i < marks.size(); ++i)
    if (marks[i]) m_itemList[i]->GetField(L"has_same") = L"yes";
  return static_cast<int>(m_itemList.size());
}

void CBrenvoltDlg::CheckHasNewItem() {
  if (!kitchen::ShouldCheckNewItems(m_mode, m_delayMinute)) return;
  const int newest = m_db.GetNewestItemId(m_newestItemId);
  LOG4CPLUS_INFO(g_Logger, "CBrenvoltDlg::CheckHasNewItem" << m_newestItemId << "," << newest);
  if (newest != m_newestItemId) {
    PlayVoice(kitchen::NewItemSoundFile(g_Language.GetLanguageName()), true);
    m_newestItemId = newest;
  }
}

void CBrenvoltDlg::PlayVoice(const std::wstring& file, bool isFile) {
  LOG4CPLUS_INFO(g_Logger, "CBrenvoltDlg::PlayVoice");
  namespace fs = std::filesystem;
  if (isFile) {
    sound::Play("notify", fs::path("media") / "Notify.wav");
    // The spoken part follows the signal a moment later, without holding up
    // the window meanwhile.
    const fs::path voice = fs::path("media") / text::ToUtf8(file);
    auto* delay = new wxTimer();
    delay->Bind(wxEVT_TIMER, [delay, voice](wxTimerEvent&) {
      sound::Play("voice", voice);
      delay->Stop();
      wxTheApp->CallAfter([delay] { delete delay; });
    });
    delay->StartOnce(100);
    return;
  }
  for (wchar_t c : file) sound::Play("voiceTip", fs::path("media") / text::ToUtf8(std::wstring(1, c)));
}

int CBrenvoltDlg::GetItemCnt(int showType) {
  if (m_view == VIEW_ITEM) return m_db.CountItemsInState(showType);
  if (m_view == VIEW_ORDER) return m_db.CountOrders(showType);
  AfxMessageBox(L"Unknown Ixo Style in GetItemCnt");
  return 0;
}
