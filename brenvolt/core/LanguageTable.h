// The language table: every text that the kitchen display shows in the
// user's language.
//
// Strings by id come from "Languages/<name>.lng"; an id that the file does
// not define falls back to the program's built-in Simplified Chinese table.
// Per dialog, control texts come from "Languages/FUNCTION_<name>.cfg" and are
// applied to a dialog's controls by control id. Both folders are relative to
// the current folder.
//
// Both files are read line by line: UTF-16LE (a leading FF FE is skipped),
// or UTF-8 when the file begins with EF BB BF; lines end with CR LF or LF;
// white space at the start of a line is removed, empty lines are skipped.
//
// Language file:                       Function file:
//   DialogFontName=Microsoft YaHei       [IDD_A]
//   DialogFontSize=12                    IDC_OK 3010 0 //OK
//   [STRING_TABLE]                       IDC_CLEAR 3011 0 //Clear\nAll
//   132=Restore                          [IDD_B]=IDD_A   (shares IDD_A's list)
//   136=%d orders\nPage %d/%d
//
// Loading happens on the user-interface thread; other threads (the SMS
// worker) may read at the same time, which a lock makes safe.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

// One control text of a dialog.
struct FUNCITEM {
  std::wstring name;  // the control's symbol, as the file writes it
  std::wstring text;  // the text to show
  int id = 0;         // dialog control id
  int extra = 0;      // the entry's second number; kept, used by nothing
};

// What the table needs of a dialog: the controls by id. The user interface
// implements it over its window; an image button repaints itself when its
// text is set.
class IDialogControls {
 public:
  virtual ~IDialogControls() = default;
  // Sets the text of the child control with this id; false when the dialog
  // has no such control.
  virtual bool SetControlText(int controlId, const std::wstring& text) = 0;
};

// The dialog font of a language file. Height 0 means the default height.
struct DialogFont {
  std::wstring faceName;  // at most 31 characters
  int height = 0;         // ScaleY of DialogFontSize
  int weight = 400;
};

class LanguageTable {
 public:
  LanguageTable() = default;
  LanguageTable(const LanguageTable&) = delete;
  LanguageTable& operator=(const LanguageTable&) = delete;

  // Reads [POS] LANGUAGE of config.ini (default "Default") and loads that
  // language file and function file.
  void LoadLanguage();
  // Empties the strings, takes the name and reads the strings of
  // "Languages/<name>.lng"; a missing file leaves every id to the built-in table.
  void LoadLanguageFile(std::wstring name);
  // Replaces the control lists with those of "Languages/FUNCTION_<name>.cfg";
  // a missing file keeps the lists loaded before.
  void LoadFunctionConfig(std::wstring name);

  // The text of an id: the language file's, else the built-in one; when
  // neither has the id the output keeps what it held.
  void GetString(std::wstring& out, unsigned id) const;
  void GetString(unsigned id, std::wstring& out) const;
  // The same as a value (empty when neither table has the id).
  std::wstring GetString(unsigned id) const;

  // Sets the texts of the dialog's controls from the list of dialogName.
  // Without force a dialog is done once per load of the function file: the
  // second call returns 0 and changes nothing. Returns 1 otherwise, also when
  // the dialog has no list. dialog may be null (nothing to set).
  int ApplyDialogTexts(IDialogControls* dialog, std::wstring dialogName, bool force);

  // The name last passed to LoadLanguageFile.
  std::wstring GetLanguageName() const;
  DialogFont GetDialogFont() const;
  // Whether a font has been built from a language file.
  bool HasDialogFont() const;

  // The control list of a dialog (a copy), nullopt when it has none.
  std::optional<std::vector<FUNCITEM>> GetControlList(const std::wstring& dialogName) const;

  // Back to the state after construction (for tests).
  void Reset();

 private:
  using ItemList = std::vector<FUNCITEM>;

  mutable std::shared_mutex mutex_;
  std::optional<DialogFont> font_;
  std::wstring languageName_;
  std::map<std::wstring, int> applied_;
  std::map<int, std::wstring> strings_;
  // Two names may share one list; shared_ptr keeps a shared list alive once.
  std::map<std::wstring, std::shared_ptr<ItemList>> lists_;
};

// The program's language table.
extern LanguageTable g_Language;

// The built-in string table (Simplified Chinese, language 2052); nullptr for
// an id it does not have.
const wchar_t* BuiltInString(unsigned id);
// Every id of the built-in table, ascending.
std::vector<unsigned> BuiltInStringIds();
