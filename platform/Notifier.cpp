#include "platform/Notifier.h"

#include <atomic>

#include "platform/Log.h"

namespace {
std::atomic<INotifier*> g_notifier{nullptr};
}

void SetNotifier(INotifier* notifier) { g_notifier.store(notifier); }

INotifier* GetNotifier() { return g_notifier.load(); }

int ShowMessageBox(const MessageRequest& request) {
  if (INotifier* n = g_notifier.load()) return n->Show(request);
  // Nobody to show it to (a test or a service without a window): keep it in the log.
  logging::Initialize();
  LOG4CPLUS_WARN(log4cplus::Logger::getInstance("pos"), "message: " << logging::Narrow(request.text));
  return (request.style & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

void PostMessageBox(const MessageRequest& request) {
  if (INotifier* n = g_notifier.load()) {
    n->Post(request);
    return;
  }
  ShowMessageBox(request);  // logged
}

int AfxMessageBox(const std::wstring& text, unsigned style) {
  MessageRequest r;
  r.text = text;
  r.style = style;
  return ShowMessageBox(r);
}
