// The rules behind the settings windows of the kitchen display, without any
// window: how a value steps, what a toggle becomes, how the eat-type boxes
// and the print-class boxes map to config.ini, which printer entry is
// selected, where the generated buttons go. The dialogs in brenvolt/ui call
// these and only draw.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "brenvolt/core/Settings.h"

namespace settings_page {

// ---- number settings (minus, plus, reset) ----

// One number of a settings page: minus never goes below `min`; plus never
// goes above `max` (the most that the reader of the key uses, so the page
// never shows a value the screen does not take); reset gives `reset` when
// the row has a reset button.
struct NumberSetting {
  settings::IntKey key;
  int min;
  int max;
  std::optional<int> reset;
};

// The general page.
extern const NumberSetting kRefreshSeconds;  // IXO_TIMER: 10 .. 300, reset 10
extern const NumberSetting kColumns;         // columns: 1 .. 20, reset 5
extern const NumberSetting kOverdueMinutes;  // IXO_OUTTIME: 0 .., reset 10
extern const NumberSetting kDelayMinute;     // DelayMinute: 0 .., no reset
// The call settings page.
extern const NumberSetting kVoiceInterval;  // VoiceInterval: 0 .., reset 0
extern const NumberSetting kVoiceTimes;     // VoiceTimes: 0 .., reset 0

int Minus(const NumberSetting& s, int value);
int Plus(const NumberSetting& s, int value);
// The reset value; the value itself for a row without reset.
int Reset(const NumberSetting& s, int value);
// The value as the page shows it after reading: within min .. max.
int Shown(const NumberSetting& s, int value);

// ---- toggles ----

enum class ToggleRule {
  OneIsOn,      // FoodPriority: on only when exactly 1
  NonZeroIsOn,  // FULLSCREEN, ENDSHOW, item_id, OPENVOICE, CheckIdShow, RepeatVoice
};
bool IsOn(ToggleRule rule, int value);
// The value after a press: on becomes 0, off becomes 1.
int Toggle(ToggleRule rule, int value);

// ---- eat-type boxes (CheckOpenDelay, CheckShield) ----

// The boxes in the order the page shows them: dine-in, wait, collect,
// delivery, with their bits 2, 4, 16, 8.
inline constexpr int kEatTypeBoxBits[4] = {2, 4, 16, 8};
// The language texts of the four boxes.
inline constexpr unsigned kEatTypeBoxTexts[4] = {182, 276, 242, 226};
// The mask of the ticked boxes; every other bit is cleared.
int EatTypeMask(const bool ticked[4]);
std::vector<bool> EatTypeBoxes(int mask);

// ---- name radios (NameShow) ----

// The radio (0, 1, 2) of a NameShow value; -1 (no radio) for any other value.
int NameShowRadio(int nameShow);
// The NameShow value of a radio.
int NameShowOfRadio(int radio);

// ---- printer combo ----

// The entry to select in a combo whose entry 0 is "no printing" (id 0) and
// whose entries 1.. are the devices in the order given: the last device whose
// id equals printer, and entry 0 when printer is 0 (also over a device of id
// 0). -1 (nothing selected) when printer is neither 0 nor a device's id.
int PrinterComboSelection(int printer, const std::vector<int>& deviceIds);

// ---- print-class boxes (kitchen) ----

// The ids of a [kitchen] kitchen text, each field read as a decimal number;
// empty fields are skipped.
std::vector<int> ParseKitchenList(const std::wstring& list);

struct PrintClassChecks {
  std::vector<bool> ticked;  // per class, in the order given
  bool all = false;          // every class ticked (also when there is none)
};
PrintClassChecks InitialPrintClassChecks(const std::vector<int>& classIds, const std::vector<int>& kitchen);
// The text written to [kitchen] kitchen: every class when All is ticked,
// else the ticked ones, in the order given; empty when none.
std::wstring KitchenListOf(const std::vector<int>& classIds, const std::vector<bool>& ticked, bool all);
// After a click on All (now ticked or not): every box ticked when All is.
void ClickAll(PrintClassChecks& c, bool allNowTicked);
// After a click on class box i (now ticked or not): All is cleared when the
// box is cleared; ticking the last box does not tick All.
void ClickClass(PrintClassChecks& c, size_t i, bool nowTicked);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
// Where the class boxes go below the All box (x0, y0, w, h): rows of four,
// one row below All, 5 pixels apart in a row and 10 between rows.
std::vector<Rect> PrintClassBoxRects(size_t count, const Rect& all);

// ---- the language dialog ----

struct LanguageGrid {
  int columns = 0, rows = 0;
  int width = 0, height = 0;  // of the dialog
  std::vector<Rect> buttons;  // language i (from 1) at buttons[i - 1]
};
// count languages, buttons of w x h with gap g, a top band of 130 pixels:
// five to a row (fewer when there are fewer than five).
LanguageGrid LanguageButtonGrid(int count, int w, int h, int g);
inline constexpr int kLanguageTopBand = 130;

// The sample call: the first "%d" of the pattern replaced by the number. The
// pattern comes from a language file, so nothing else in it is read as a
// format: other "%" sequences stay as they are.
std::wstring CallText(const std::wstring& pattern, int number);

// ---- the legacy settings dialog ----

// Which of the four language buttons show, and with which caption, for a
// language count: 0 shows only the first with its own caption; 1 to 4 that
// many with the names; more than 4 the first three names and "..." on the
// fourth, which opens the chooser.
struct LegacyLanguageButtons {
  int shown = 0;                      // buttons shown, from the first
  std::vector<std::wstring> captions;  // of the shown buttons; empty: keep the template's
  bool moreButton = false;            // the fourth button opens the chooser
};
LegacyLanguageButtons LegacyLanguageButtonsFor(const std::vector<std::wstring>& names);

// The legacy language chooser shows at most this many buttons at a time and
// pages through the rest.
inline constexpr int kChooserPageSize = 8;
int ChooserPageCount(int count);

// Save of the legacy dialog: the class ids to keep, or nothing (message 233)
// when no class is chosen outside the call-board department.
struct LegacySave {
  bool close = false;        // close with OK
  bool noClassChosen = false;  // show text 233 and stay open
  std::wstring kitchenList;  // the new list when close (unchanged for the call board)
};
LegacySave LegacySaveOf(int department, const std::vector<int>& classIds, const std::vector<bool>& ticked, bool all,
                        const std::wstring& currentList);

// The values the legacy dialog gives back after OK.
struct LegacyChoice {
  int department = 0;
  std::wstring kitchenList;
  int seconds = 10;
  std::wstring language;
  int nameShow = 1;
  int foodPriority = 0;
  int checkIdShow = 0;
  int printer = 1;
};
// What the main window holds now.
struct LegacyCurrent {
  int mode = 0;
  std::wstring kitchenList;
  int refreshSeconds = 10;
};
struct LegacyApplied {
  bool mode = false, kitchen = false, seconds = false, language = false;
  bool nameShow = false, foodPriority = false, checkIdShow = false, printer = false;
  bool restart = false;      // mode, kitchen list, seconds, language or printer changed
  bool writeFailed = false;  // some key could not be written (logged at ERROR)
};
// The main window's Settings command after OK: compares and writes each
// changed value ([basic] IXO_MODE, [kitchen] kitchen, [basic] IXO_TIMER,
// [POS] LANGUAGE, [ITEMDETAIL] NameShow and FoodPriority, [CALL]
// CheckIdShow, [basic] printer) and says what changed. The main window then
// hands the changed values to its members and, on restart, shows text 220.
LegacyApplied ApplyLegacyChoice(const LegacyChoice& choice, const LegacyCurrent& current);

// ---- writes ----

// Reports a failed write of config.ini to the user once per reporter (the
// writer has logged it at ERROR); later failures are only logged. One
// reporter lives as long as one settings window, so a row of failing
// presses gives one message, not one per press.
class WriteReporter {
 public:
  // ok is what the settings writer returned; returns it.
  bool Check(bool ok);
  bool Failed() const { return failed_; }
  // The text of the message, in the language in use.
  static std::wstring MessageText();

 private:
  bool failed_ = false;
  bool shown_ = false;
};

}  // namespace settings_page
