// What the dish dialogs (item detail panel, item function popup, combine
// dialog) need of the main window: the texts and settings their dish cards
// show, the lines that can be combined with a dish, and the cook's choice.
//
// Every report is a direct call with the dialog's own copy of the dish line,
// so a refresh that the action runs cannot pull the record away. The names
// and signatures are those of the main window's own handlers, so the main
// window can implement this interface by inheriting it.
#pragma once

#include <string>
#include <vector>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/DishCardModel.h"
#include "brenvolt/core/KitchenActions.h"

class IDishDialogHost {
 public:
  virtual ~IDishDialogHost() = default;

  // What the dialogs' dish cards read (names, condiments, mode, texts).
  virtual kitchen::IDishCardSource& DishCardSource() = 0;
  // The screen mode: 0 kitchen, 1 pass, 2 TV.
  virtual int GetMode() const = 0;

  virtual void OnItemDone(const CDataOrderDetail& record) = 0;     // WM_ITEM_DONE
  virtual void OnItemSuspend(const CDataOrderDetail& record) = 0;  // WM_ITEM_SUSPEND
  virtual void OnItemRestore(const CDataOrderDetail& record) = 0;  // WM_ITEM_RESTORE
  virtual void OnItemRequeue(const CDataOrderDetail& record) = 0;  // WM_ITEM_REQUEUE
  virtual void Reprint(const CDataOrderInfo& record) = 0;          // WM_REPRINT
  // WM_SHOW_ORDER: the main window opens the order details dialog
  // (CDlgOrder::Open) for the order of this line.
  virtual void OnShowOrder(const CDataOrderDetail& record) = 0;

  // WM_COMBINE_ITEMS: a manual combine group, order_detail_id -> quantity.
  virtual void CombineItems(const kitchen::CombineGroup& group) = 0;
  // The ids of every combine group, ",101,102,...".
  virtual std::wstring GetCombineIds() const = 0;
  // CDBManager::FindSameItems: waiting lines from firstId on that could be
  // combined with line, at most maxRows, appended (the caller owns them).
  virtual int FindSameItems(std::vector<CDataOrderDetail*>& items, int firstId, int maxRows,
                            CDataOrderDetail line) = 0;
};
