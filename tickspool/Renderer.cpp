// The template renderer: one task printed with one template.
#include "tickspool/Renderer.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/Text.h"
#include "tickspool/Barcode.h"
#include "tickspool/ServiceState.h"

namespace tickspool {

namespace {

// Null selects OpenPrinter. Atomic because Print loads it on whatever thread prints, while a test
// may store another one.
std::atomic<PrinterFactory> g_printerFactory{nullptr};

// Members whose amounts get thousands separators under PRINT_THOUSAND_SEPERATOR.
constexpr const wchar_t* kAmountMembers[] = {L"chk_total", L"subtotal", L"dis_val",  L"srv_val",         L"tax",
                                             L"pay_val",   L"change",   L"total",    L"price",           L"service",
                                             L"discount",  L"member_discount", L"order_val", L"round_total"};
// Amounts that get a twin in the second currency.
constexpr const wchar_t* kSecondCurrencyMembers[] = {L"chk_total", L"subtotal", L"round_total", L"order_val"};

// An absent member reads as 0, so callers cannot tell it from a member that holds 0; BarcodeDigits
// asks HasMember where that matters.
int IntMember(const JsonValue& object, const wchar_t* name) {
  const JsonValue* m = object.FindMember(name);
  return m != nullptr ? m->AsInt() : 0;
}

// Returns a reference, hence the static empty string: an absent member needs something to refer to
// that outlives the call.
const std::wstring& TextMember(const JsonValue& object, const wchar_t* name) {
  static const std::wstring empty;
  const JsonValue* m = object.FindMember(name);
  return m != nullptr ? m->AsString() : empty;
}

// These type codes count as real; FormatField sends every other number through IntegerValue.
bool IsRealNumber(const JsonValue& v) {
  const auto t = v.TypeCode();
  return t == JSON_VT_R4 || t == JSON_VT_R8 || t == JSON_VT_DECIMAL || t == JSON_VT_DATE;
}

// The exact value of an integral JSON number (AsInt keeps only 32 bits).
long long IntegerValue(const JsonValue& v) {
  // The number is written out as JSON text and read back in 64 bits, so 5000000000 arrives whole.
  std::wstring digits;
  v.Write(digits);
  return text::ToInt64(digits);
}

std::wstring TrimTrailingBlanks(std::wstring s) {
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\n' || s.back() == L'\r' || s.back() == L'\t')) s.pop_back();
  return s;
}

// Data texts reach the printer without control characters: a remark must not
// switch printer modes or cut the paper. Line feeds stay, tabs become blanks.
std::wstring StripControls(const std::wstring& s) {
  std::wstring out;
  out.reserve(s.size());
  for (wchar_t c : s) {
    if (c == L'\n') {
      out.push_back(c);
    } else if (c == L'\t') {
      // A tab becomes a blank instead of vanishing, so the words on both sides of it stay apart.
      out.push_back(L' ');
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Drops the C0 controls, DEL and the C1 range. "\r\n" becomes "\n", and an escape sequence
      // loses its ESC, so only its visible letters would print.
      continue;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TextAttributes Attributes(Printer& printer, const JsonValue& element) {
  TextAttributes a;
  // "left" and "width" are in millimetres in the template and become dots of this printer, so the
  // printer must be open before its attributes are built.
  a.left = printer.MmToDots(IntMember(element, L"left"));
  a.align = IntMember(element, L"align");
  a.style = IntMember(element, L"style");
  a.size = IntMember(element, L"size");
  a.width = printer.MmToDots(IntMember(element, L"width"));
  a.text_align = IntMember(element, L"text_align");
  const std::wstring& font = TextMember(element, L"font");
  // Assigned only when the template names a font; otherwise the default of TextAttributes stays.
  if (!font.empty()) a.font = font;
  return a;
}

// The number of a barcode element as the digits of the code, or empty
// (logged) when the record's code cannot be printed as interleaved 2 of 5.
std::string BarcodeDigits(const JsonValue& record) {
  long long n = IntMember(record, L"id");
  // With ITEM_BAR_CODE at 1, a record's print_id replaces its id, even when print_id is 0.
  if (MacroValue(L"ITEM_BAR_CODE") == 1 && record.HasMember(L"print_id")) n = IntMember(record, L"print_id");
  std::string code;
  // The record's own text is used only when the number chosen above is 0. A 0 without a "barcode"
  // member goes on as "00000000".
  if (n == 0 && record.HasMember(L"barcode")) {
    const std::wstring& given = TextMember(record, L"barcode");
    if (given.size() > 18) {
      LOG4CPLUS_WARN(g_Logger, "Barcode " << TV_W(given) << " has more than 18 characters; bar code not printed");
      return std::string();
    }
    for (wchar_t c : given) code.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
  } else {
    char buffer[32];
    // Pads to at least 8 characters: 1234 gives "00001234". A negative number keeps its minus sign
    // and is turned away by the digit check below.
    std::snprintf(buffer, sizeof buffer, "%08lld", n);
    code = buffer;
  }
  // The length is taken before the padding, because the test for short codes below is about what
  // the record supplied.
  const std::size_t given = code.size();
  // Interleaved 2 of 5 encodes digits in pairs, so the count must be even: "123456789" becomes
  // "0123456789".
  if (code.size() % 2 == 1) code.insert(code.begin(), '0');
  // Only a short "barcode" text gets here, as the numeric branch yields 8 characters or more.
  // "12345" was padded to "012345", is read as 12345 and comes out as "00012345".
  if (given < 8) {
    std::wstring wide;
    for (char c : code) wide.push_back(static_cast<unsigned char>(c));
    const long long v = text::ToInt64(wide);  // the leading number, 0 when none
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%08lld", v);
    code = buffer;
  }
  // Only digits may reach the printer's bar code command.
  for (char c : code) {
    // Catches a minus sign and letters in longer texts. The empty result makes Render skip the bar
    // code and go on with the ticket.
    if (c < '0' || c > '9') {
      LOG4CPLUS_WARN(g_Logger, "Barcode \"" << code << "\" is not all digits; bar code not printed");
      return std::string();
    }
  }
  return code;
}

// A field element's value as text, through its format.
std::wstring FormatField(const std::wstring& name, const std::wstring& format, const JsonValue& v) {
  FormatValue value;
  // Integral numbers leave here, so thousands separators are applied only to amounts stored as
  // reals.
  if (v.IsNumber() && !IsRealNumber(v)) {
    value.kind = FormatValue::Integer;
    value.i = IntegerValue(v);
    return FormatTemplateText(format, value);
  }
  if (v.IsNumber()) {
    bool amount = false;
    if (MacroValue(L"PRINT_THOUSAND_SEPERATOR") == 1) {
      for (const wchar_t* m : kAmountMembers) amount = amount || name == m;
    }
    const std::size_t percent = format.find(L'%');
    // The search starts behind the percent sign, so an "f" in the label before it is not taken for
    // the conversion.
    const std::size_t f = percent == std::wstring::npos ? std::wstring::npos : format.find(L'f', percent + 1);
    if (amount && f != std::wstring::npos) {
      // The conversion becomes %s, its width and precision dropped with it.
      std::wstring changed = format.substr(0, percent + 1) + L"s" + format.substr(f + 1);
      value.kind = FormatValue::Text;
      // The number of decimals now comes from the service's amount format, not from the template:
      // "Total %8.1f" becomes "Total %s" and, with two decimal places set, 1234.5 prints as "Total
      // 1,234.50".
      value.s = FormatAmount(v.AsDouble());
      return FormatTemplateText(changed, value);
    }
    value.kind = FormatValue::Real;
    value.d = v.AsDouble();
    return FormatTemplateText(format, value);
  }
  value.kind = FormatValue::Text;
  // Controls are removed from the data only; the template's own format text passes through
  // unchanged.
  value.s = StripControls(v.AsString());  // empty for every kind but text
  return FormatTemplateText(format, value);
}

// --- the formatter ---

struct Conversion {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  int width = -1;      // none
  int precision = -1;  // none
  wchar_t type = 0;
  std::size_t end = 0;  // index after the conversion
};

// Reads the conversion that starts with the "%" at `at`. False when the text
// there is not one that is taken (then it prints as it stands).
bool ReadConversion(const std::wstring& f, std::size_t at, Conversion& c) {
  // On false, c may be partly filled, so the caller must discard it; FormatTemplateText uses a
  // fresh Conversion for each percent sign.
  std::size_t i = at + 1;
  // Flags may come in any order and repeat. A leading 0 is consumed here, so "%08d" gives the zero
  // flag and width 8.
  for (; i < f.size(); ++i) {
    const wchar_t ch = f[i];
    if (ch == L'-') c.minus = true;
    else if (ch == L'+') c.plus = true;
    else if (ch == L' ') c.space = true;
    else if (ch == L'#') c.hash = true;
    else if (ch == L'0') c.zero = true;
    else break;
  }
  auto digits = [&](int& out) {
    int n = 0;
    int v = 0;
    while (i < f.size() && f[i] >= L'0' && f[i] <= L'9') {
      // A fourth digit rejects the whole conversion. With at most 999, v cannot overflow and a
      // template cannot ask for huge padding.
      if (++n > 3) return false;
      v = v * 10 + (f[i] - L'0');
      ++i;
    }
    out = n > 0 ? v : -1;
    return true;
  };
  if (!digits(c.width)) return false;
  if (i < f.size() && f[i] == L'.') {
    ++i;
    // The dot is already consumed here, so -1 from digits means a dot without a number, which the
    // next line turns into 0.
    if (!digits(c.precision)) return false;
    if (c.precision < 0) c.precision = 0;  // "%.f" is precision 0
  }
  // Length modifiers of printf formats are accepted and mean nothing here.
  for (int n = 0; n < 2 && i < f.size() && std::wcschr(L"hlLqjzt", f[i]) != nullptr; ++n) ++i;
  // "n" and "*" are not in the list, so a conversion that would write memory or take another
  // argument is never accepted.
  if (i >= f.size() || std::wcschr(L"diuxXocsfFeEgG", f[i]) == nullptr) return false;
  c.type = f[i];
  c.end = i + 1;
  return true;
}

std::wstring Pad(std::wstring s, const Conversion& c) {
  // Pads with blanks whatever the zero flag says, and never shortens. The width counts wchar_t
  // units, not printed columns.
  if (c.width > 0 && s.size() < static_cast<std::size_t>(c.width)) {
    const std::wstring fill(c.width - s.size(), L' ');
    s = c.minus ? s + fill : fill + s;
  }
  return s;
}

// A text through %s (precision cuts it) or %c (its first character).
std::wstring TextConversion(const std::wstring& s, const Conversion& c) {
  if (c.type == L'c') return Pad(s.substr(0, 1), c);
  // The cut comes before the padding: "%5.2s" with "abc" gives three blanks and "ab".
  if (c.precision >= 0 && s.size() > static_cast<std::size_t>(c.precision)) return Pad(s.substr(0, c.precision), c);
  return Pad(s, c);
}

// The C library formats one number with a conversion built here from checked
// parts; the template's own text never becomes a format.
std::wstring NumberSpec(const Conversion& c, const wchar_t* length) {
  // The length modifier is supplied by the caller to match the argument it passes; the template's
  // own was dropped while reading. "%05hd" for an integer becomes "%05lld".
  std::wstring spec = L"%";
  if (c.minus) spec += L'-';
  if (c.plus) spec += L'+';
  if (c.space) spec += L' ';
  if (c.hash) spec += L'#';
  if (c.zero) spec += L'0';
  if (c.width >= 0) spec += std::to_wstring(c.width);
  if (c.precision >= 0) spec += L'.' + std::to_wstring(c.precision);
  spec += length;
  spec += c.type;
  return spec;
}

long long TruncateToInteger(double d) {
  // Casting NaN or a value outside the range of long long is undefined behaviour, so those are
  // handled first. The limits lie slightly inside the range, near 9.22e18; between them 12.9 gives
  // 12 and -12.9 gives -12.
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<long long>::max();
  if (d <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

std::wstring IntegerConversion(long long v, const Conversion& c) {
  if (c.type == L'd' || c.type == L'i') return text::Format(NumberSpec(c, L"ll").c_str(), v);
  // The unsigned conversions show a negative value by its 64-bit pattern: -1 through "%x" gives
  // sixteen "f".
  return text::Format(NumberSpec(c, L"ll").c_str(), static_cast<unsigned long long>(v));
}

std::wstring Fill(const Conversion& c, const FormatValue& value) {
  // The value's kind picks the case and the conversion's type picks how it is converted, so the
  // argument handed to the C library always fits the spec.
  const bool integerType = std::wcschr(L"diuxXo", c.type) != nullptr;
  const bool realType = std::wcschr(L"fFeEgG", c.type) != nullptr;
  switch (value.kind) {
    case FormatValue::Integer:
      if (integerType) return IntegerConversion(value.i, c);
      if (realType) return text::Format(NumberSpec(c, L"").c_str(), static_cast<double>(value.i));
      if (c.type == L'c') {
        const long long code = value.i;
        // Control codes, surrogates and numbers beyond Unicode give an empty text, which Pad still
        // fills to the width so that columns stay aligned.
        const bool printable = code >= 0x20 && code <= 0x10FFFF && !(code >= 0x7F && code <= 0x9F) &&
                               !(code >= 0xD800 && code <= 0xDFFF);
        return Pad(printable ? std::wstring(1, static_cast<wchar_t>(code)) : std::wstring(), c);
      }
      return TextConversion(std::to_wstring(value.i), c);
    case FormatValue::Real:
      if (integerType) return IntegerConversion(TruncateToInteger(value.d), c);
      if (realType) return text::Format(NumberSpec(c, L"").c_str(), value.d);
      {
        // %s and %c: the shortest text that reads back as the same number.
        char buffer[64];
        // to_chars writes no terminator, so the text ends at r.ptr. The shortest form of a double
        // fits easily in 64 characters.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.d);
        return TextConversion(std::wstring(buffer, r.ptr), c);
      }
    case FormatValue::Text:
      if (integerType) return IntegerConversion(text::ToInt64(value.s), c);
      if (realType) return text::Format(NumberSpec(c, L"").c_str(), text::ToDouble(value.s));
      return TextConversion(value.s, c);
  }
  return std::wstring();
}

}  // namespace

std::wstring FormatTemplateText(const std::wstring& format, const FormatValue& value) {
  std::wstring out;
  // Set once the value has been used: "%d x %d" with 3 gives "3 x %d".
  bool filled = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find(L'%', i);
    if (percent == std::wstring::npos) {
      out.append(format, i, std::wstring::npos);
      break;
    }
    out.append(format, i, percent - i);
    // Tested before ReadConversion, so "%%" does not use up the value: "%d%%" with 15 gives "15%".
    if (percent + 1 < format.size() && format[percent + 1] == L'%') {
      out.push_back(L'%');
      i = percent + 2;
      continue;
    }
    Conversion c;
    if (!filled && ReadConversion(format, percent, c)) {
      out += Fill(c, value);
      filled = true;
      i = c.end;
      continue;
    }
    // Only the percent sign is copied here and the scan resumes right behind it, so the rest of a
    // refused conversion follows as plain text.
    out.push_back(L'%');  // not taken: printed as it stands
    i = percent + 1;
  }
  return out;
}

std::wstring FormatAmount(double value) {
  const std::wstring format = AmountFormat();
  // Until the decimal places have been published there is no format, and the amount comes out
  // empty.
  if (format.empty()) return std::wstring();
  FormatValue v;
  v.kind = FormatValue::Real;
  v.d = value;
  std::wstring s = FormatTemplateText(format, v);
  // The digits left of the decimal point, grouped by three from the point.
  std::size_t begin = 0;
  while (begin < s.size() && (s[begin] == L' ' || s[begin] == L'-' || s[begin] == L'+')) ++begin;
  std::size_t end = begin;
  while (end < s.size() && s[end] >= L'0' && s[end] <= L'9') ++end;
  // Works from the right so that positions still to be visited do not shift: "1234567.50" becomes
  // "1234,567.50", then "1,234,567.50". The strict comparison keeps "100" from becoming ",100".
  for (std::size_t at = end; at > begin + 3;) {
    at -= 3;
    s.insert(at, 1, L',');
  }
  return s;
}

void SetPrinterFactoryForTest(PrinterFactory factory) { g_printerFactory = factory; }

// Returns 0 only when PrintText or PrintBarcode does; that 0 makes Print stop the ticket.
// Pictures, absent data and exceptions yield 1.
int Render(Printer& printer, const JsonValue& element, const JsonValue& record) {
  try {
    const TextAttributes attributes = Attributes(printer, element);
    const JsonValue* valueMember = element.FindMember(L"value");
    const std::wstring& format = TextMember(element, L"format");
    // Without a "value" the format is fixed text and is not run through FormatTemplateText, so its
    // percent signs print as written.
    if (valueMember == nullptr) return printer.PrintText(format, attributes);

    const std::wstring& value = valueMember->AsString();
    // The special names are tested before the record is searched, so a member called "bitmap"
    // cannot be printed as text.
    if (value == L"bitmap") {
      printer.PrintBitmap(TrimTrailingBlanks(format), attributes);
      return 1;  // a missing picture does not stop the ticket
    }
    if (value == L"qrcode") {
      const std::wstring path = TrimTrailingBlanks(TextMember(record, L"qrcode"));
      if (!path.empty()) printer.PrintBitmap(path, attributes);
      return 1;
    }
    if (value == L"barcode") {
      const std::string digits = BarcodeDigits(record);
      if (digits.empty()) return 1;
      return printer.PrintBarcode(digits, attributes);
    }
    if (value == L"qrcode_text") {
      // Made in memory by this print thread: no picture file is shared
      // between printers printing QR codes at the same moment.
      const std::string content = text::ToUtf8(TextMember(record, L"qrcode_text"));
      std::optional<RgbImage> image = MakeQrImage(content);
      if (image) {
        printer.PrintImage(*image, attributes);
      } else {
        LOG4CPLUS_WARN(g_Logger, "QR code not printed: its text is empty or too long (" << content.size() << " bytes)");
      }
      return 1;
    }

    const JsonValue* member = record.FindMember(value);
    if (member == nullptr) return 1;  // nothing to print
    return printer.PrintText(FormatField(value, format, *member), attributes);
  } catch (const std::exception& e) {
    // An exception costs this one element; returning 1 lets the rest of the ticket print.
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ")");
    return 1;
  } catch (...) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno);
    return 1;
  }
}

int Print(const PrintTemplate& tpl, JsonValue& task) {
  // Declared outside the try so that the code after the handlers can still close the printer.
  std::unique_ptr<Printer> printer;
  int result = 0;
  try {
    int code = 0;
    // Loaded once, so the pointer tested is the pointer called even if it is replaced in between.
    const PrinterFactory factory = g_printerFactory.load();
    printer = factory != nullptr ? factory(task, &code) : OpenPrinter(task, &code);
    if (!printer) {
      LOG4CPLUS_WARN(g_Logger, "OpenPrinter failed, code=" << code << " printer=" << TV_W(TextMember(task, L"printer"))
                                                           << " type=" << IntMember(task, L"printer_type"));
      return 0;
    }

    const double secondRate = SecondRate();
    // A rate of 0 means no second currency. rfind with position 0 is a prefix test: templates
    // whose name begins with "pax" get no converted amounts.
    if (secondRate > 0 && TextMember(task, L"template").rfind(L"pax", 0) != 0) {
      for (const wchar_t* name : kSecondCurrencyMembers) {
        const JsonValue* amount = task.FindMember(name);
        if (amount == nullptr) continue;
        const double converted = amount->AsDouble() * secondRate;
        // Always computed from the first-currency amount and assigned, so printing the same task
        // again does not convert twice: chk_total 100 at rate 0.5 gives chk_total2 50 each time.
        task[std::wstring(name) + L"2"] = converted;
      }
    }

    bool ok = true;
    int index = 0;
    for (const JsonValue& element : tpl.document[L"general"].Elements()) {
      // Counted from 1 and also for elements that are skipped, so the number in the log is the
      // position in the template.
      ++index;
      if (element.HasMember(L"arryname")) {
        const std::wstring& list = TextMember(element, L"arryname");
        // A TAX_DETAIL that is missing from the macros reads as 0 and hides the tax list too.
        if (list == L"taxs" && MacroValue(L"TAX_DETAIL") == 0) continue;
        const JsonValue* records = task.FindMember(list);
        if (records == nullptr) continue;
        for (const JsonValue& record : records->Elements()) {
          // The inner elements are all rendered for one record before the next record starts: two
          // elements over three records give the order A1 B1 A2 B2 A3 B3.
          for (const JsonValue& inner : element[L"value"].Elements()) {
            if (Render(*printer, inner, record) == 0) {
              ok = false;
              break;
            }
          }
          // The break above leaves only the inner loop; this one ends the records, and the check
          // after them ends the template.
          if (!ok) break;
        }
      } else if (Render(*printer, element, task) == 0) {
        ok = false;
      }
      if (!ok) {
        LOG4CPLUS_WARN(g_Logger, "Print stopped at element " << index << ": the printer took no more");
        break;
      }
    }

    if (ok) {
      // This line feed also tests whether the printer still takes data: its result decides
      // success, and the cut and the buzzer follow only when it was taken.
      const int ret = printer->PrintText(L"\n", TextAttributes());
      LOG4CPLUS_INFO(g_Logger, "Print ret=" << ret);
      // A ticket whose last bytes were not taken is printed again: a ticket
      // twice is better than a dish never made.
      result = ret != 0 ? 1 : 0;
      if (result == 1) {
        const JsonValue* cut = task.FindMember(L"cut_paper");
        if (cut != nullptr && cut->AsInt() == 1) printer->Cut();
        const JsonValue* beep = task.FindMember(L"bp");
        if (beep != nullptr && beep->AsInt() > 0) {
          // The shared pointer keeps these bytes alive while they are sent, even if SetBeepCmd
          // replaces the command meanwhile.
          const auto command = GetBeepCmd();
          if (command && !command->empty()) printer->WriteRaw(command->data(), command->size());
        }
      }
    }
    // Close stands first in the condition so that it runs for failed tickets too; its result can
    // only turn a success into a failure.
    if (printer->Close() == 0 && result == 1) {
      LOG4CPLUS_ERROR(g_Logger, "The printer " << TV_W(TextMember(task, L"printer"))
                                               << " did not take the end of the ticket; it is printed again");
      result = 0;
    }
    printer.reset();
    return result;
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ")");
  } catch (...) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno);
  }
  // Reached only after an exception. A second one from Close is swallowed so that none leaves
  // Print.
  if (printer) {
    try {
      printer->Close();
    } catch (...) {
    }
  }
  // Still 0 when the exception came before the last line feed was taken; one thrown by the cut or
  // the buzzer leaves 1, so the ticket is not repeated for it.
  return result;
}

}  // namespace tickspool
