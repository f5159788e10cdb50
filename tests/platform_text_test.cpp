/*
 * Checks the conversions between wide strings and UTF-8, UTF-16LE and code pages, then formatting
 * and number parsing. The tests compare with literal bytes and values, and the round trips feed
 * one direction's output into the other. The locale test changes the state of the whole process,
 * so it puts back the locale it found.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/Text.h"

namespace {

TEST(Text, Utf8RoundTripAndInvalidBytes) {
  const std::wstring s = L"宫保鸡丁 Kung Pao €1 \U0001F35C";
  EXPECT_EQ(text::FromUtf8(text::ToUtf8(s)), s);
  EXPECT_EQ(text::ToUtf8(L"\u00e9"), "\xC3\xA9");
  // The literal is split because "\xFFb" would read b as a further hex digit.
  EXPECT_EQ(text::FromUtf8("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(text::FromUtf8("\xC0\x80"), L"\uFFFD\uFFFD");  // overlong NUL
  EXPECT_EQ(text::FromUtf8("\xE5\xAE"), L"\uFFFD\uFFFD");  // cut short
}

TEST(Text, Utf16LeSurrogatesBothWays) {
  const std::wstring s = L"A\U0001F35C\u4E2D";
  std::string b = text::ToUtf16Le(s);
  // U+1F35C less 0x10000 is 0xF35C: the upper bits 0x3C give D83C, the lower ten bits 0x35C give
  // DF5C. The length 8 keeps the embedded zero.
  EXPECT_EQ(b, std::string("A\0\x3C\xD8\x5C\xDF\x2D\x4E", 8));
  EXPECT_EQ(text::FromUtf16Le(b), s);
  // A lone surrogate passes through as its own unit.
  EXPECT_EQ(text::FromUtf16Le(std::string("\x3C\xD8" "A\0", 4)), std::wstring(L"\xD83C" L"A"));
}

TEST(Text, CodePages) {
  std::string out;
  ASSERT_TRUE(text::ToCodePage(L"中A", 936, out));
  EXPECT_EQ(out, "\xD6\xD0" "A");
  ASSERT_TRUE(text::ToCodePage(L"中A", 0, out));  // 0 is the system's code page: GBK
  EXPECT_EQ(out, "\xD6\xD0" "A");
  ASSERT_TRUE(text::ToCodePage(L"\u00e9\u4E2D", 1252, out));
  EXPECT_EQ(out, "\xE9?");  // what the page lacks prints as '?'
  EXPECT_FALSE(text::ToCodePage(L"x", 12345, out));
  std::wstring back;
  ASSERT_TRUE(text::FromCodePage("\xD6\xD0" "A", 936, back));
  EXPECT_EQ(back, L"中A");
}

TEST(Text, FormatTakesWideTextForPercentS) {
  EXPECT_EQ(text::Format(L"is_make in(%d,%d)", 1, 2), L"is_make in(1,2)");
  EXPECT_EQ(text::Format(L"%s=%s;%c", L"名", L"x", L'y'), L"名=x;y");
  EXPECT_EQ(text::Format(L"%%s %5.2f %ld", 1.5, 7L), L"%s  1.50 7");
  EXPECT_EQ(text::Format(L"%s", std::wstring(5000, L'a').c_str()).size(), 5000u);
}

TEST(Text, NumbersIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied, since the next setlocale call may overwrite the returned text.
  std::string saved = old ? old : "C";
  // With neither locale installed, these two checks are skipped.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    EXPECT_EQ(text::Format(L"%.2f", 2.5), L"2.50");
    EXPECT_DOUBLE_EQ(text::ToDouble(L"2.5"), 2.5);
  }
  std::setlocale(LC_ALL, saved.c_str());
  struct { const wchar_t* in; int out; } cases[] = {
      {L"42", 42}, {L"  -7x", -7}, {L"+3", 3}, {L"", 0}, {L"abc", 0}, {L"2.9", 2},
  };
  for (auto& c : cases) EXPECT_EQ(text::ToInt(c.in), c.out) << text::ToUtf8(c.in);
}

}  // namespace
