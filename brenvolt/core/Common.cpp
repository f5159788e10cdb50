#include "brenvolt/core/Common.h"

#include <locale.h>

#include <atomic>
#include <climits>
#include <cstdlib>

#include "brenvolt/core/LanguageTable.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace {

std::atomic<IScreenInfo*> g_screenInfo{nullptr};

constexpr int kDesignDpi = 96;

int ScreenWidth() {
  IScreenInfo* info = g_screenInfo.load();
  return info ? info->ScreenWidth() : 0;
}

int Scale(int v, int dpi) {
  if (dpi <= 0) dpi = kDesignDpi;
  // As MulDiv: the exact product, rounded half away from zero.
  long long n = static_cast<long long>(v) * dpi;
  long long q = n >= 0 ? (n + kDesignDpi / 2) / kDesignDpi : -((-n + kDesignDpi / 2) / kDesignDpi);
  if (q > INT_MAX) return INT_MAX;
  if (q < INT_MIN) return INT_MIN;
  return static_cast<int>(q);
}

// Reads a floating-point number from the start of s as "%lf" would, in the C
// locale whatever the process locale is. false when there is none.
bool ReadLeadingDouble(const std::wstring& s, double& value) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string utf8 = text::ToUtf8(s);
  const char* begin = utf8.c_str();
  char* end = nullptr;
  value = strtod_l(begin, &end, c);
  return end != begin;
}

}  // namespace

void SetScreenInfo(IScreenInfo* info) { g_screenInfo.store(info); }

std::wstring GetScreenImagePath(std::wstring path) {
  if (ScreenWidth() != 1366) return path;
  size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || !text::EqualsNoCase(std::wstring_view(path).substr(dot), L".png")) return path;
  return path.substr(0, dot) + L"1366.png";
}

std::wstring FormatNumber(std::wstring number) {
  double d = 0;
  // A text in which no floating-point number can be read holds no integer
  // either, so the fall-back to an integer read never changes the result.
  if (!ReadLeadingDouble(number, d)) return number;
  if (d >= static_cast<double>(INT_MIN) && d <= static_cast<double>(INT_MAX)) {
    int whole = static_cast<int>(d);
    if (static_cast<double>(whole) == d) return text::Format(L"%d", whole);
  }
  return text::Format(L"%.2f", d);
}

COLORREF ParseRGB(const std::wstring& s) {
  size_t open = s.find(L'(');
  size_t close = s.find(L')');
  if (open == std::wstring::npos || close == std::wstring::npos || close <= open) return 0;
  std::wstring_view inner = std::wstring_view(s).substr(open + 1, close - open - 1);
  int parts[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t comma = inner.find(L',', start);
    parts[i] = text::ToInt(inner.substr(start, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - start));
    if (comma == std::wstring_view::npos) break;
    start = comma + 1;
  }
  return MakeRGB(parts[0], parts[1], parts[2]);
}

int ScaleY(int v) {
  IScreenInfo* info = g_screenInfo.load();
  return Scale(v, info ? info->DpiY() : kDesignDpi);
}

int ScaleX(int v) {
  IScreenInfo* info = g_screenInfo.load();
  return Scale(v, info ? info->DpiX() : kDesignDpi);
}

int ShowMessage(const std::wstring& message, void* owner) {
  MessageRequest request;
  request.text = message;
  request.title = L"Ixo";
  request.style = MB_OK | MB_SYSTEMMODAL;
  request.languageId = g_Language.GetLanguageName() == L"简体中文" ? 2052 : 1033;
  request.owner = owner;
  return ShowMessageBox(request);
}

void ShowMessageById(unsigned id, void* owner) {
  std::wstring message;
  g_Language.GetString(id, message);
  ShowMessage(message, owner);
}
