// What a dish card needs of the main window: the texts and settings it
// shows (IDishCardSource), whether a refresh is filling the cards, and the
// four reports of a tap. The reports are direct, synchronous calls: the
// kitchen action and the refresh it ends with have finished when they return.
#pragma once

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/DishCardModel.h"

class IItemCardHost : public kitchen::IDishCardSource {
 public:
  // A refresh is replacing the cards' records.
  virtual bool IsRefreshBusy() const = 0;

  // Each report gets its own copy of the card's dish line, so a refresh that
  // refills the card during the action cannot pull it away.
  virtual void OnItemDone(const CDataOrderDetail& record) = 0;         // single-select tap, unfinished dish
  virtual void OnItemRestore(const CDataOrderDetail& record) = 0;      // single-select tap, suspended dish
  virtual void OnItemSelected(const CDataOrderDetail& record) = 0;     // multi-select tap, now selected
  virtual void OnItemDeselected(const CDataOrderDetail& record) = 0;   // multi-select tap, now not selected
};
