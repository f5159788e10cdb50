// The one road by which the data layer shows a message to the user.
//
// Nothing below the user interface calls wxWidgets. The kitchen display
// installs a notifier that shows a modal message box on the GUI thread; tests
// install one that records; with none installed, messages are logged.
#pragma once

#include <string>

enum : unsigned {
  MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_YESNO = 0x0004,
  MB_ICONERROR = 0x0010, MB_ICONQUESTION = 0x0020, MB_ICONWARNING = 0x0030, MB_ICONINFORMATION = 0x0040,
  MB_SYSTEMMODAL = 0x1000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageRequest {
  std::wstring text;
  std::wstring title;      // empty: the program's name
  unsigned style = MB_OK;  // MB_* flags
  int languageId = 0;      // 2052 Chinese (PRC), 1033 English; 0 the system's
  void* owner = nullptr;   // owner window, when the caller has one
};

class INotifier {
 public:
  virtual ~INotifier() = default;
  // Shows the message and returns the button that closed it (IDOK, ...).
  virtual int Show(const MessageRequest& request) = 0;
  // Shows the message without waiting for it to be answered (a worker that
  // only tells the user something). The default shows it as Show does; a
  // notifier whose Show waits for the user returns here at once instead.
  virtual void Post(const MessageRequest& request) { Show(request); }
};

// Installs the process-wide notifier (nullptr restores logging only). The
// caller keeps ownership; the notifier must outlive its installation.
void SetNotifier(INotifier* notifier);
INotifier* GetNotifier();

int ShowMessageBox(const MessageRequest& request);
// The message shown, or queued to be shown, without waiting for its answer.
void PostMessageBox(const MessageRequest& request);

// The framework's standard message box: the program's title, OK button.
int AfxMessageBox(const std::wstring& text, unsigned style = MB_OK);
