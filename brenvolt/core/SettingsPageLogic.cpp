/*
 * Works out what the settings windows show and store, apart from the widgets. Stored values are
 * turned into ticks, radio and combo positions, and the user's choices are turned back into
 * values. For print classes the path runs from ParseKitchenList through InitialPrintClassChecks
 * and the two click functions to KitchenListOf. In the legacy dialog's logic, LegacySaveOf settles
 * the class list and whether the window may close, and ApplyLegacyChoice writes what differs.
 * Layout functions return rectangles only; WriteReporter tells the user about a failed save.
 */
#include "brenvolt/core/SettingsPageLogic.h"

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/RefreshLogic.h"
#include "platform/Text.h"

namespace settings_page {

const NumberSetting kRefreshSeconds{settings::kRefreshSeconds, kitchen::kMinRefreshSeconds,
                                    kitchen::kMaxRefreshSeconds, 10};
const NumberSetting kColumns{settings::kColumns, kitchen::kMinColumns, kitchen::kMaxColumns, 5};
const NumberSetting kOverdueMinutes{settings::kOverdueMinutes, 0, INT_MAX, 10};
// Has no reset value, so Reset returns the current number unchanged.
const NumberSetting kDelayMinute{settings::general_page::kDelayMinute, 0, INT_MAX, std::nullopt};
const NumberSetting kVoiceInterval{settings::kVoiceInterval, 0, INT_MAX, 0};
const NumberSetting kVoiceTimes{settings::kVoiceTimes, 0, INT_MAX, 0};

// The limit is tested before the subtraction, so the smallest int cannot overflow. A value outside
// the range comes back to its nearer limit: with a minimum of 0, -5 gives 0.
int Minus(const NumberSetting& s, int value) {
  return value <= s.min ? s.min : std::min(s.max, value - 1);
}

// Mirror of Minus: testing first means INT_MAX + 1 is never computed for settings whose maximum is
// INT_MAX.
int Plus(const NumberSetting& s, int value) {
  return value >= s.max ? s.max : std::max(s.min, value + 1);
}

int Reset(const NumberSetting& s, int value) { return s.reset ? *s.reset : value; }

int Shown(const NumberSetting& s, int value) { return std::clamp(value, s.min, s.max); }

// The rules differ for values other than 0 and 1: a stored 2 is off under OneIsOn and on
// otherwise. Toggle therefore turns that 2 into 1 in the first case and into 0 in the second.
bool IsOn(ToggleRule rule, int value) { return rule == ToggleRule::OneIsOn ? value == 1 : value != 0; }

int Toggle(ToggleRule rule, int value) { return IsOn(rule, value) ? 0 : 1; }

int EatTypeMask(const bool ticked[4]) {
  int mask = 0;
  for (int i = 0; i < 4; ++i)
    if (ticked[i]) mask |= kEatTypeBoxBits[i];
  return mask;
}

// Bits that belong to none of the four boxes are ignored, so a mask rebuilt by EatTypeMask no
// longer has them.
std::vector<bool> EatTypeBoxes(int mask) {
  std::vector<bool> boxes(4);
  for (int i = 0; i < 4; ++i) boxes[i] = (mask & kEatTypeBoxBits[i]) != 0;
  return boxes;
}

// Stored values 1 to 3 become radio positions 0 to 2; any other value gives -1, no choice.
// NameShowOfRadio reverses this for 0 to 2 only.
int NameShowRadio(int nameShow) { return nameShow >= 1 && nameShow <= 3 ? nameShow - 1 : -1; }

int NameShowOfRadio(int radio) { return radio + 1; }

// Position 0 is the entry for no printing, so devices start at 1: with ids 7 and 9, printer 9
// gives 2. An unknown id gives -1. Printer 0 is tested last, so it wins over whatever the loop
// found.
int PrinterComboSelection(int printer, const std::vector<int>& deviceIds) {
  int selected = -1;
  for (size_t i = 0; i < deviceIds.size(); ++i)
    if (deviceIds[i] == printer) selected = static_cast<int>(i) + 1;
  if (printer == 0) selected = 0;
  return selected;
}

std::vector<int> ParseKitchenList(const std::wstring& list) {
  std::vector<int> ids;
  size_t start = 0;
  // The end of the text stands in for a missing comma; otherwise start would wrap from npos to 0
  // and the loop would never end. "1, 2,,3" gives 1, 2, 3, since blanks are trimmed and empty
  // fields dropped.
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    if (comma == std::wstring::npos) comma = list.size();
    const std::wstring field = text::Trim(list.substr(start, comma - start));
    if (!field.empty()) ids.push_back(text::ToInt(field));
    start = comma + 1;
  }
  return ids;
}

// The All box is ticked only if each class is in the list: classes 1, 2, 3 with list 1, 3 leave 2
// and All unticked. Without classes All stays ticked.
PrintClassChecks InitialPrintClassChecks(const std::vector<int>& classIds, const std::vector<int>& kitchen) {
  PrintClassChecks c;
  c.all = true;
  for (int id : classIds) {
    const bool t = std::find(kitchen.begin(), kitchen.end(), id) != kitchen.end();
    c.ticked.push_back(t);
    if (!t) c.all = false;
  }
  return c;
}

// All overrides the single ticks and writes out each id. A class beyond the end of ticked counts
// as unticked.
std::wstring KitchenListOf(const std::vector<int>& classIds, const std::vector<bool>& ticked, bool all) {
  std::vector<int> chosen;
  for (size_t i = 0; i < classIds.size(); ++i)
    if (all || (i < ticked.size() && ticked[i])) chosen.push_back(classIds[i]);
  return settings::FormatPrintClassList(chosen);
}

// Unticking All leaves the class ticks as they are.
void ClickAll(PrintClassChecks& c, bool allNowTicked) {
  c.all = allNowTicked;
  if (allNowTicked) std::fill(c.ticked.begin(), c.ticked.end(), true);
}

// All must go when a class is unticked, since KitchenListOf would otherwise still include that
// class. Ticking the last open class does not tick All.
void ClickClass(PrintClassChecks& c, size_t i, bool nowTicked) {
  if (i < c.ticked.size()) c.ticked[i] = nowTicked;
  if (!nowTicked) c.all = false;
}

std::vector<Rect> PrintClassBoxRects(size_t count, const Rect& all) {
  std::vector<Rect> out;
  const int y1 = all.y + all.h + 10;
  Rect r{all.x, y1, all.w, all.h};
  for (size_t k = 1; k <= count; ++k) {
    out.push_back(r);
    if (k % 4 != 0) {
      r.x += r.w + 5;
    } else {
      r.x = all.x;
      // k is the box just placed, so k / 4 counts the full rows. With all.y 0 and all.h 30 the
      // first row is at 40, and after box 4 the next is at 80.
      r.y = (all.h + 10) * static_cast<int>(k / 4) + y1;
    }
  }
  return out;
}

// At most five columns: 7 languages give 5 columns and 2 rows. The width has a gap on both outer
// sides; in the height the top band takes the place of the upper gap.
LanguageGrid LanguageButtonGrid(int count, int w, int h, int g) {
  LanguageGrid grid;
  if (count <= 0) return grid;
  grid.columns = count < 5 ? count : 5;
  grid.rows = count < 5 ? 1 : (count + 4) / 5;
  grid.width = (w + g) * grid.columns + g;
  grid.height = (h + g) * grid.rows + kLanguageTopBand;
  for (int i = 1; i <= count; ++i) {
    const int row = (i + grid.columns - 1) / grid.columns;  // from 1
    const int column = (i - 1) % grid.columns;
    grid.buttons.push_back({(g + w) * column + g, (row - 1) * (h + g) + kLanguageTopBand, w, h});
  }
  return grid;
}

// The number is put in by hand, not by using the pattern as a format, so other percent signs in it
// stay plain text. Only the first %d is replaced.
std::wstring CallText(const std::wstring& pattern, int number) {
  const size_t at = pattern.find(L"%d");
  if (at == std::wstring::npos) return pattern;
  return pattern.substr(0, at) + text::Format(L"%d", number) + pattern.substr(at + 2);
}

// Up to four names each get a button; from five on, the fourth becomes "..." and moreButton is
// set. With no names one button is still shown, without a caption from here.
LegacyLanguageButtons LegacyLanguageButtonsFor(const std::vector<std::wstring>& names) {
  LegacyLanguageButtons b;
  const int count = static_cast<int>(names.size());
  if (count == 0) {
    b.shown = 1;
    return b;
  }
  if (count <= 4) {
    b.shown = count;
    b.captions = names;
    return b;
  }
  b.shown = 4;
  b.captions = {names[0], names[1], names[2], L"..."};
  b.moreButton = true;
  return b;
}

int ChooserPageCount(int count) { return count <= 0 ? 1 : (count + kChooserPageSize - 1) / kChooserPageSize; }

// In TV mode the ticks do not matter: the current list is kept and the window may close. Otherwise
// an empty choice sets noClassChosen and also keeps the current list.
LegacySave LegacySaveOf(int department, const std::vector<int>& classIds, const std::vector<bool>& ticked, bool all,
                        const std::wstring& currentList) {
  LegacySave s;
  s.kitchenList = currentList;
  if (department == kitchen::MODE_TV) {
    s.close = true;
    return s;
  }
  const std::wstring list = KitchenListOf(classIds, ticked, all);
  if (list.empty()) {
    s.noClassChosen = true;
    return s;
  }
  s.close = true;
  s.kitchenList = list;
  return s;
}

// Mode, class list and seconds are compared with the values in now, the rest with the file. The
// flags report what the user changed, even where the write failed; a failure sets writeFailed and
// the later settings are still written.
LegacyApplied ApplyLegacyChoice(const LegacyChoice& c, const LegacyCurrent& now) {
  LegacyApplied a;
  auto wrote = [&a](bool ok) {
    if (!ok) a.writeFailed = true;
  };
  if (c.department != now.mode) {
    a.mode = a.restart = true;
    wrote(settings::Write(settings::kLegacyMode, c.department));
  }
  // Compared as text, so "1, 2" and "1,2" count as different.
  if (c.kitchenList != now.kitchenList) {
    a.kitchen = a.restart = true;
    wrote(settings::Write(settings::kKitchen, c.kitchenList));
  }
  if (c.seconds != now.refreshSeconds) {
    a.seconds = a.restart = true;
    wrote(settings::Write(settings::kRefreshSeconds, c.seconds));
  }
  if (c.language != settings::Read(settings::legacy_dialog::kLanguage)) {
    a.language = a.restart = true;
    wrote(settings::Write(settings::legacy_dialog::kLanguage, c.language));
  }
  // Name display, food priority and check id do not ask for a restart, unlike the others. A
  // missing key reads as 1 here, so choosing 1 then writes nothing.
  if (c.nameShow != settings::Read(settings::legacy_dialog::kNameShow)) {
    a.nameShow = true;
    wrote(settings::Write(settings::legacy_dialog::kNameShow, c.nameShow));
  }
  if (c.foodPriority != settings::Read(settings::kFoodPriority)) {
    a.foodPriority = true;
    wrote(settings::Write(settings::kFoodPriority, c.foodPriority));
  }
  if (c.checkIdShow != settings::Read(settings::kCheckIdShow)) {
    a.checkIdShow = true;
    wrote(settings::Write(settings::kCheckIdShow, c.checkIdShow));
  }
  if (c.printer != settings::Read(settings::kPrinter)) {
    a.printer = a.restart = true;
    wrote(settings::Write(settings::kPrinter, c.printer));
  }
  return a;
}

// Passes the result through, so a write can be wrapped in it. shown_ is set before the message
// opens, so a further failure during it brings up no second one; failed_ stays set after later
// successes.
bool WriteReporter::Check(bool ok) {
  if (ok) return true;
  failed_ = true;
  if (!shown_) {
    shown_ = true;
    LOG4CPLUS_ERROR(g_Logger, "a settings window could not save to config.ini (cause above); the user is told once");
    ShowMessage(MessageText(), nullptr);
  }
  return false;
}

// Any language name other than exactly "English" gets the Chinese text.
std::wstring WriteReporter::MessageText() {
  if (g_Language.GetLanguageName() == L"English")
    return L"The setting could not be saved: config.ini cannot be written. Please tell the installer (see the log).";
  return L"设置未能保存：无法写入 config.ini。请通知安装人员（详见日志）。";
}

}  // namespace settings_page
