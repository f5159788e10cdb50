// What an order ticket needs of the main window: the texts and settings it
// shows (IDishCardSource), and its reports. Every report carries copies (the
// order's head, or one line with its ids and its record), never a pointer
// into the order the ticket holds, which the next refresh replaces.
#pragma once

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/DishCardModel.h"
#include "brenvolt/core/TicketModel.h"

class IOrderTicketHost : public kitchen::IDishCardSource {
 public:
  // A tap on the ticket itself (it toggled its selection): the search box
  // goes away. Synchronous.
  virtual void OnHideSearch() = 0;
  // A tap on a dish line of the unfinished view: an unfinished line is to be
  // done, a finished one back to waiting. Synchronous: the action and its
  // refresh (which refills the ticket) have finished when they return.
  virtual void OnOrderLineDone(const kitchen::TicketLine& line) = 0;
  virtual void OnOrderLineRestore(const kitchen::TicketLine& line) = 0;
  // An order of the unfinished view with nothing left to make, reported
  // when the lines it shows changed since its last fill. The ticket finds
  // that while a refresh fills it, so it reports once the refresh is over
  // (queued), never from inside it.
  virtual void OnOrderDone(const CDataOrderHead& head) = 0;
  // The lines each order showed at its last fill, shared by the tickets of
  // the window: an order is reported done once for each state of its lines.
  virtual kitchen::OrderCompletionGuard& CompletionGuard() = 0;
};
