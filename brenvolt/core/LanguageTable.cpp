/*
 * Supplies the program's texts in the chosen language, falling back on a built-in table.
 * LoadLanguage reads the language name from the settings and loads two files by it: one with
 * numbered strings and the dialog font, one with control texts per dialog. Each loader parses into
 * local variables and takes the exclusive lock only to put the result in place, so readers, which
 * share the lock, never see a half-read file. GetString looks in the loaded strings first, and
 * ApplyDialogTexts sets a dialog's controls once per load unless forced.
 */
#include "brenvolt/core/LanguageTable.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>

#include "brenvolt/core/Common.h"
#include "brenvolt/core/Settings.h"
#include "platform/Log.h"
#include "platform/Text.h"

LanguageTable g_Language;

namespace {

// BuiltInString finds entries by binary search, so a new one must go in at its place by id; out of
// order, it or its neighbours may not be found.
struct BuiltIn {
  unsigned id;
  const wchar_t* text;
};

// The program's own string table (Simplified Chinese), in ascending id order.
const BuiltIn kBuiltIn[] = {
    {130, L"返回待做"},
    {131, L"返回待传"},
    {132, L"恢  复"},
    {133, L"订  单"},
    {134, L"挂  起"},
    {135, L"完  成"},
    {136, L"共%d张单\n第%d/%d页"},
    {137, L"已完成菜品"},
    {138, L"挂起菜品"},
    {139, L"首页"},
    {140, L"上一页"},
    {141, L"下一页"},
    {142, L"末页"},
    {143, L"关闭"},
    {144, L"平均制作时间：%d秒"},
    {145, L"设置"},
    {146, L"数量"},
    {147, L"厨房排队"},
    {148, L"制作完成"},
    {149, L"传菜完成"},
    {156, L"数量："},
    {157, L"规格："},
    {158, L"调味品："},
    {159, L"备注"},
    {160, L"用餐方式："},
    {161, L"点单员工："},
    {162, L"下单电脑："},
    {163, L"下单时间："},
    {164, L"流水号："},
    {165, L"单号："},
    {166, L"牌号："},
    {167, L"桌台："},
    {168, L"人数："},
    {169, L"完成时间："},
    {170, L"顾客人数："},
    {171, L"显示风格："},
    {172, L"显示模式："},
    {173, L"刷新时间："},
    {174, L"打印机组："},
    {175, L"厨房"},
    {176, L"传菜"},
    {177, L"单品"},
    {178, L"订单"},
    {179, L"保存"},
    {180, L"取消"},
    {181, L"外卖"},
    {182, L"堂食"},
    {183, L"菜品"},
    {184, L"进度"},
    {185, L"调味品"},
    {186, L"规格"},
    {187, L"选择语言："},
    {188, L"无法连接到数据库，请首先设置好服务器IP，然后重启系统"},
    {189, L"服务器IP"},
    {190, L"数据库发生错误，请检查配置是否正确"},
    {191, L"程序已经在运行了"},
    {192, L"未制作菜品"},
    {193, L"桌号：%s    流水号：%s"},
    {194, L" %s  分钟"},
    {195, L"%s   %s"},
    {196, L"完成 Enter"},
    {197, L"合并 F1"},
    {198, L"挂起 F2"},
    {199, L"不可制作 F3"},
    {200, L"关闭 F4"},
    {201, L"取消挂起 F2"},
    {202, L"菜品名称："},
    {203, L"只显示菜品名1"},
    {204, L"只显示菜品名2"},
    {205, L"显示菜品名1和菜品名2"},
    {206, L"打开"},
    {207, L"关闭"},
    {208, L"软件版本："},
    {209, L"秒"},
    {210, L"催菜优先："},
    {211, L"套餐"},
    {212, L"赠送"},
    {213, L"催菜"},
    {214, L"超时"},
    {215, L"已等待"},
    {216, L"服务器设置"},
    {217, L"不可制作"},
    {218, L"退菜"},
    {219, L"叫号"},
    {220, L"配置完成，请重启程序！"},
    {221, L" 请留意您的订单号码取餐 please check your number"},
    {222, L" 准备中"},
    {223, L" 请取餐"},
    {224, L"  用时"},
    {225, L"所有"},
    {226, L"外送"},
    {227, L"是"},
    {228, L"否"},
    {229, L"显示分单号："},
    {230, L"选择打印机："},
    {231, L"不打印"},
    {232, L"初始化厨房档口失败"},
    {233, L"没有配置厨房档口，请配置。"},
    {234, L"加载语言失败"},
    {235, L"名称"},
    {236, L"数量"},
    {237, L"切换订单模式"},
    {238, L"切换单品模式"},
    {239, L"简单模式"},
    {240, L"高级模式"},
    {241, L"最小化"},
    {242, L"来取"},
    {243, L"撤销完成 Enter"},
    {244, L"呼叫取餐"},
    {245, L"厨房模式（Ixo）"},
    {246, L"改变传统厨打小票形式，使用电子厨打代替，既环保又节约成本"},
    {247, L"叫号模式（TV）"},
    {248, L"通知顾客到取餐处自助取餐"},
    {250, L"选择运行模式"},
    {251, L"语言"},
    {253, L"通用设置"},
    {254, L"快捷键"},
    {255, L"返回"},
    {256, L"份"},
    {257, L"-------- 未完成 --------"},
    {258, L"-------- 已完成 --------"},
    {259, L"-------- 已付款 --------"},
    {260, L"-------- 未付款 --------"},
    {261, L"停止呼叫"},
    {262, L"切换语言"},
    {263, L"补打 F6"},
    {264, L"每行列数："},
    {265, L"菜品ID"},
    {266, L"是否全屏"},
    {267, L"上菜单"},
    {268, L"补打"},
    {269, L"重置"},
    {270, L"启用会员短信通知"},
    {271, L"发送通知"},
    {272, L"确定要发送信息通知顾客取餐吗？"},
    {273, L"短信余量不足，请及时充值"},
    {274, L"不能发送短信"},
    {275, L"分"},
    {276, L"等取"},
    {277, L"延迟设置："},
    {278, L"单选模式"},
    {279, L"多选模式"},
    {280, L"切换模式"},
    {281, L"选中相同"},
    {282, L"全选"},
    {283, L"挂起"},
    {284, L"不制作"},
    {285, L"打印"},
    {286, L"完成"},
    {287, L"恢复"},
    {288, L"全部"},
    {289, L"超时时间："},
    {290, L"未完成订单"},
    {291, L"只可以选择一个菜品"},
    {292, L"堂食结账后仍显示"},
    {293, L"已完成订单"},
    {294, L"已呼叫订单"},
    {295, L"请%d号顾客取餐"},
    {296, L"输入单号"},
    {297, L"搜索"},
    {298, L"间隔时间"},
    {299, L"呼叫次数"},
    {300, L"是否重复"},
    {301, L"是否开启呼叫"},
    {302, L"呼叫设置"},
    {303, L"屏蔽设置"},
    {304, L"测试"},
    {305, L"合并打印"},
};

// These limits count characters. Longer input is cut to them, not refused.
constexpr size_t kMaxFaceName = 31;
constexpr size_t kMaxText = 511;
constexpr size_t kMaxDialogName = 511;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

// Blanks at the end stay, since they may belong to a text. A line of blanks alone becomes empty,
// which the loaders skip.
std::wstring TrimStart(const std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

bool StartsWith(const std::wstring& s, std::wstring_view prefix) {
  return s.size() >= prefix.size() && std::wstring_view(s).substr(0, prefix.size()) == prefix;
}

void ReplaceAll(std::wstring& s, std::wstring_view from, std::wstring_view to) {
  // The search goes on behind the inserted text, so a replacement is not itself replaced. from
  // must not be empty: an empty one is found at every position and the loop would not end.
  for (size_t pos = s.find(from); pos != std::wstring::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// Reads a decimal int as "%d" does at position i (blanks skipped, optional
// sign); advances i past it. false when there are no digits or it overflows.
bool ScanInt(const std::wstring& s, size_t& i, int& value) {
  // Works on a copy of the position, so that a failed scan leaves i and value as they were;
  // LoadFunctionConfig relies on this when it tries for an optional second number.
  size_t p = i;
  while (p < s.size() && IsBlank(s[p])) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == L'+' || s[p] == L'-')) negative = s[p++] == L'-';
  size_t digits = p;
  long long v = 0;
  for (; p < s.size() && s[p] >= L'0' && s[p] <= L'9'; ++p) {
    // v stops growing once it is past the int range, so a long run of digits cannot overflow long
    // long, yet p still moves over all of them.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s[p] - L'0');
  }
  if (p == digits) return false;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  if (v > (negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX)) return false;
  if (negative) v = -v;
  value = static_cast<int>(v);
  i = p;
  return true;
}

// The lines of a language or function file, decoded as the file's mark says:
// UTF-16LE unless it begins with the UTF-8 mark. nullopt when it cannot be opened.
std::optional<std::vector<std::wstring>> ReadLines(const std::wstring& path) {
  // Binary mode, because newline translation could alter the bytes of UTF-16 text.
  std::ifstream in(text::ToUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  std::wstring content;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    content = text::FromUtf8(std::string_view(bytes).substr(3));
  } else {
    std::string_view b(bytes);
    // The UTF-16 mark is optional and is dropped here, as it would otherwise stand before the
    // first line's text and spoil its match.
    if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") b.remove_prefix(2);
    if (b.size() % 2) b.remove_suffix(1);  // half a character at the end
    content = text::FromUtf16Le(b);
  }
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find(L'\n', start);
    // The last line may lack a line break. A break at the very end of the file adds no empty line.
    if (end == std::wstring::npos) end = content.size();
    std::wstring line = content.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// A language name becomes part of a file name; one that would reach outside
// the Languages folder is not opened.
bool IsPlainName(const std::wstring& name) {
  return name.find(L'/') == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

log4cplus::Logger Logger() {
  logging::Initialize();
  return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos"));
}

}  // namespace

const wchar_t* BuiltInString(unsigned id) {
  // lower_bound gives the first entry not below id, which for an id in a gap is a different one:
  // 150 lands on 156. Hence the comparison before the text is returned.
  auto it = std::lower_bound(std::begin(kBuiltIn), std::end(kBuiltIn), id,
                             [](const BuiltIn& b, unsigned v) { return b.id < v; });
  return it != std::end(kBuiltIn) && it->id == id ? it->text : nullptr;
}

std::vector<unsigned> BuiltInStringIds() {
  std::vector<unsigned> ids;
  for (const BuiltIn& b : kBuiltIn) ids.push_back(b.id);
  return ids;
}

void LanguageTable::LoadLanguage() {
  std::wstring name = settings::Read(settings::language_table::kLanguage);
  LoadLanguageFile(name);
  LoadFunctionConfig(name);
}

// When the file cannot be read, the strings are still replaced, by none, so lookups fall back on
// the built-in texts. The new name is kept too, but the font stays as it was.
void LanguageTable::LoadLanguageFile(std::wstring name) {
  std::optional<std::vector<std::wstring>> lines;
  if (IsPlainName(name)) {
    lines = ReadLines(L"Languages/" + name + L".lng");
  } else {
    LOG4CPLUS_WARN(Logger(), "language name " << TV_W(name) << " is not a file name; using the built-in texts");
  }

  std::map<int, std::wstring> strings;
  DialogFont font;
  if (lines) {
    int fontSize = 0;
    bool stringPart = false;
    for (const std::wstring& raw : *lines) {
      std::wstring line = TrimStart(raw);
      if (line.empty()) continue;
      // The header must match exactly: a blank after the bracket hides it, and the lines below are
      // then read as font settings instead of strings.
      if (line == L"[STRING_TABLE]") {
        stringPart = true;
        continue;
      }
      if (!stringPart) {
        if (line.find(L"DialogFontName") != std::wstring::npos) {
          static constexpr std::wstring_view kKey = L"DialogFontName=";
          if (StartsWith(line, kKey) && line.size() > kKey.size())
            font.faceName = line.substr(kKey.size(), kMaxFaceName);
        } else if (line.find(L"DialogFontSize") != std::wstring::npos) {
          static constexpr std::wstring_view kKey = L"DialogFontSize=";
          size_t pos = kKey.size();
          int size = 0;
          if (StartsWith(line, kKey) && ScanInt(line, pos, size)) fontSize = size;
        }
        continue;
      }
      size_t pos = 0;
      int id = 0;
      // Lines that do not begin with a positive number, such as remarks, are passed over.
      if (!ScanInt(line, pos, id) || id <= 0) continue;
      std::wstring textValue;
      // "id=text"; anything else after the id (a blank before "=", nothing
      // after it) gives the empty text.
      if (pos < line.size() && line[pos] == L'=' && pos + 1 < line.size()) textValue = line.substr(pos + 1, kMaxText);
      // Turns the two characters backslash and n, as typed in the file, into a real line break;
      // the next two do the same for return and tab. The length limit was applied before this, so
      // each pair counts as two.
      ReplaceAll(textValue, L"\\n", L"\n");
      ReplaceAll(textValue, L"\\r", L"\r");
      ReplaceAll(textValue, L"\\t", L"\t");
      strings.emplace(id, std::move(textValue));  // the first definition wins
    }
    // Without a usable size line fontSize is still 0 here.
    font.height = ScaleY(fontSize);
    font.weight = 400;
  }

  std::unique_lock lock(mutex_);
  strings_ = std::move(strings);
  languageName_ = std::move(name);
  if (lines) font_ = std::move(font);
}

// An unusable name or an unreadable file leaves the present lists in force, unlike
// LoadLanguageFile, which empties its strings.
void LanguageTable::LoadFunctionConfig(std::wstring name) {
  if (!IsPlainName(name)) {
    LOG4CPLUS_WARN(Logger(), "language name " << TV_W(name) << " is not a file name; control texts unchanged");
    return;
  }
  std::optional<std::vector<std::wstring>> lines = ReadLines(L"Languages/FUNCTION_" + name + L".cfg");
  if (!lines) return;

  // Lists are held by shared_ptr so that a section "[B]=A" can use A's list itself until it gets
  // an entry of its own.
  std::map<std::wstring, std::shared_ptr<ItemList>> lists;
  std::vector<std::wstring> named;  // every dialog named by a header: not applied
  std::shared_ptr<ItemList> current;
  std::wstring currentName;
  bool shared = false;

  for (const std::wstring& raw : *lines) {
    std::wstring line = TrimStart(raw);
    if (line.empty()) continue;
    if (line[0] == L'[') {
      size_t close = line.find(L']', 1);
      // Without a closing bracket the rest of the line is the name.
      std::wstring dialog = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
      if (dialog.size() > kMaxDialogName) dialog.resize(kMaxDialogName);
      size_t eq = line.find(L'=');
      if (eq != std::wstring::npos) {
        std::wstring base = text::Trim(std::wstring_view(line).substr(eq + 1));
        auto it = lists.find(base);
        if (it != lists.end()) {
          std::shared_ptr<ItemList> baseList = it->second;
          // emplace keeps the list of a name seen before; it is replaced only if an entry of its
          // own follows, where the copy is stored below.
          lists.emplace(dialog, baseList);
          current = baseList;
          currentName = dialog;
          shared = true;
        }
        // A base that has no list yet: the entries that follow go on to the
        // list before, as they always have.
      } else {
        current = std::make_shared<ItemList>();
        currentName = dialog;
        shared = false;
        // A name seen before keeps its first list; this one is reachable by none.
        lists.emplace(dialog, current);
      }
      named.push_back(dialog);
      continue;
    }

    FUNCITEM item;
    size_t pos = 0;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    item.name = line.substr(0, pos);
    // A line such as "OK_BTN 1015 //Done" gives name "OK_BTN", id 1015 and text "Done". The second
    // number is missing there, so extra becomes 0.
    if (!ScanInt(line, pos, item.id)) continue;  // no control id: nothing to set
    if (!ScanInt(line, pos, item.extra)) item.extra = 0;
    size_t slashes = line.find(L"//");
    if (slashes != std::wstring::npos && slashes > 0) {
      item.text = line.substr(slashes + 2);
      ReplaceAll(item.text, L"\\n", L"\n");
    }
    if (!current) continue;  // before the first section
    if (shared) {
      // The section's first own entry: it gets its own copy of the base list.
      auto copy = std::make_shared<ItemList>(*current);
      lists[currentName] = copy;
      current = copy;
      shared = false;
    }
    current->push_back(std::move(item));
  }

  std::unique_lock lock(mutex_);
  lists_ = std::move(lists);
  // Clearing the flags lets the next unforced ApplyDialogTexts set the new texts. This dialog is
  // cleared even when the file does not name it; others that are not named keep their flag.
  applied_[L"IDD_VIEWCHK"] = 0;
  for (const std::wstring& dialog : named) applied_[dialog] = 0;
}

// When neither table knows the id, out keeps what the caller put in it. A loaded text that is
// empty counts as found and hides the built-in one.
void LanguageTable::GetString(std::wstring& out, unsigned id) const {
  {
    std::shared_lock lock(mutex_);
    // A larger id would turn negative in the cast to int, and the loader stores positive keys
    // only.
    if (id <= static_cast<unsigned>(INT_MAX)) {
      auto it = strings_.find(static_cast<int>(id));
      if (it != strings_.end()) {
        out = it->second;
        return;
      }
    }
  }
  if (const wchar_t* builtIn = BuiltInString(id)) out = builtIn;
}

void LanguageTable::GetString(unsigned id, std::wstring& out) const { GetString(out, id); }

std::wstring LanguageTable::GetString(unsigned id) const {
  // Starts empty, so an unknown id gives an empty string.
  std::wstring out;
  GetString(out, id);
  return out;
}

// Returns 0 only when the texts were already applied and force is off; a dialog without a list, or
// a null pointer, still gives 1. A forced call neither reads nor sets the flag.
int LanguageTable::ApplyDialogTexts(IDialogControls* dialog, std::wstring dialogName, bool force) {
  ItemList items;
  {
    std::shared_lock lock(mutex_);
    if (!force) {
      auto flag = applied_.find(dialogName);
      if (flag != applied_.end() && flag->second == 1) return 0;
    }
    auto it = lists_.find(dialogName);
    // Copied so that the loop below needs no lock and a reload meanwhile cannot change the items
    // under it.
    if (it != lists_.end()) items = *it->second;
  }
  // Outside the lock: a control may ask the table for texts while it repaints.
  if (dialog) {
    // Set in list order, so a derived section's own entry comes after the base's entry for the
    // same control and has the last word.
    for (const FUNCITEM& item : items) dialog->SetControlText(item.id, item.text);
  }
  if (!force) {
    // The shared lock ended with its block above; asking for the exclusive one while still holding
    // it would deadlock.
    std::unique_lock lock(mutex_);
    applied_[dialogName] = 1;
  }
  return 1;
}

// This is the name last asked for, whether or not its file could be read.
std::wstring LanguageTable::GetLanguageName() const {
  std::shared_lock lock(mutex_);
  return languageName_;
}

DialogFont LanguageTable::GetDialogFont() const {
  std::shared_lock lock(mutex_);
  return font_.value_or(DialogFont{});
}

bool LanguageTable::HasDialogFont() const {
  std::shared_lock lock(mutex_);
  // True once a language file has been read, even one without font lines, and until Reset.
  return font_.has_value();
}

std::optional<std::vector<FUNCITEM>> LanguageTable::GetControlList(const std::wstring& dialogName) const {
  std::shared_lock lock(mutex_);
  auto it = lists_.find(dialogName);
  // No list at all is nullopt, while a section without entries gives an empty vector.
  if (it == lists_.end()) return std::nullopt;
  return *it->second;
}

// Drops all that was loaded: GetString then answers from the built-in table, and with the flags
// gone each dialog counts as not yet applied.
void LanguageTable::Reset() {
  std::unique_lock lock(mutex_);
  font_.reset();
  languageName_.clear();
  applied_.clear();
  strings_.clear();
  lists_.clear();
}
