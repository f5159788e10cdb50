// A small ESC/POS decoder for tests: turns the bytes a receipt printer
// received (from a PrinterSink job, a PtyPrinter or a CUPS raw job) back
// into what it would print.
//
//   auto d = testsupport::DecodeEscPos(sink.Jobs()[0]);     // code page 936 (GBK)
//   EXPECT_THAT(d.lines, Contains(L"宫保鸡丁 x1"));        // text lines, commands stripped
//   EXPECT_TRUE(d.problems.empty());                      // every byte understood
//   const auto& run = d.runs[2];                          // text with the modes in force
//   EXPECT_TRUE(run.mode.doubleHeight);
//   EXPECT_EQ(1, d.Count("GS V"));                        // one cut
//   auto picture = testsupport::RasteriseBands(d.bands);  // ESC * 33 bands -> 1-bit image
//   testsupport::WritePbm(picture, dir / "qr.pbm");
//   EXPECT_EQ("QR-Code:hello", testsupport::ZbarDecode(dir / "qr.pbm"));
//
// What it knows (everything the print service sends, and the common rest):
//   ESC @ ! $ - 2 3 a E G M R S t r J d p * (0/1/32/33) B(n t, buzzer) V { c
//   GS ! B V(m / m n) b h w H f k(m 0-6 NUL-ended, 65-73 counted) v0 L W ( k
//   FS ! & . -   DLE EOT n, DLE ENQ n, DLE DC4 fn m t
//   LF ends a line, CR is dropped, HT is kept in the text as '\t'.
// Text bytes between commands are converted from the code page given
// (936 GBK by default; 0 means 936 too, as the print service reads it).
// An unknown command or one cut short is listed in `problems` (with its byte
// offset) and decoding goes on after its first byte.
//
// Structure:
//   commands  every command in order: name ("ESC a", "GS k" ...), offset,
//             numeric arguments and, for commands with data (ESC *, GS k,
//             GS v 0, GS ( k), the data bytes
//   runs      text runs, each with the modes in force when it was printed
//             and the line it belongs to
//   lines     the text lines: one per LF; a line that held only a picture or
//             bar code is not a text line; text after the last LF is a last
//             line
//   bands     the ESC * bit-image bands, with the position (ESC $) in force
//   barcodes  GS k bar codes with the height, module width and position in
//             force
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct EscPosMode {
  int align = 0;            // 0 left, 1 centre, 2 right (ESC a 0-2 or '0'-'2')
  bool bold = false;        // ESC E, ESC ! 0x08
  int underline = 0;        // ESC -, ESC ! 0x80 (1 or 2 dots)
  bool doubleWidth = false;   // ESC ! 0x20, GS ! width > 1
  bool doubleHeight = false;  // ESC ! 0x10, GS ! height > 1
  bool kanjiDoubleWidth = false;   // FS ! 0x04 (two-byte characters)
  bool kanjiDoubleHeight = false;  // FS ! 0x08
  int lineSpacing = -1;     // ESC 3 n; -1 the printer's default (ESC 2)
  bool operator==(const EscPosMode&) const = default;
};

struct EscPosCommand {
  std::size_t offset = 0;   // of its first byte in the stream
  std::string name;         // "ESC a", "GS V", "DLE EOT" ...
  std::vector<int> args;    // the fixed argument bytes
  std::string data;         // the data of ESC *, GS k, GS v 0, GS ( k
};

struct EscPosTextRun {
  std::wstring text;        // converted from the code page
  std::string bytes;        // as received
  EscPosMode mode;
  int position = -1;        // ESC $ in force (dots), -1 none since the line began
  std::size_t line = 0;     // index into EscPosDecoded::lines
};

struct EscPosBand {
  std::size_t offset = 0;
  int mode = 33;            // ESC * m: 0/1 eight dots high, 32/33 twenty-four
  int width = 0;            // columns
  int position = 0;         // ESC $ in force (dots), 0 none
  std::string data;         // 1 or 3 bytes per column, MSB the top dot
  int Rows() const { return mode >= 32 ? 24 : 8; }
  // The dot in column x, row y of the band.
  bool Dot(int x, int y) const;
};

struct EscPosBarcode {
  std::size_t offset = 0;
  int system = 0;           // GS k m (5 or 70: interleaved 2 of 5)
  std::string data;
  int height = 162;         // GS h, the printer's default until set
  int moduleWidth = 3;      // GS w
  int position = 0;         // ESC $ in force
};

struct EscPosDecoded {
  std::vector<std::wstring> lines;
  std::vector<EscPosCommand> commands;
  std::vector<EscPosTextRun> runs;
  std::vector<EscPosBand> bands;
  std::vector<EscPosBarcode> barcodes;
  std::vector<std::string> problems;

  // Commands of that name ("GS V").
  std::size_t Count(std::string_view name) const;
  // The lines joined with "\n".
  std::wstring Text() const;
  // The first run whose text contains `part`; nullptr when none does.
  const EscPosTextRun* FindRun(std::wstring_view part) const;
};

EscPosDecoded DecodeEscPos(std::string_view bytes, int codePage = 936);

// A 1-bit picture: dots[y * width + x] is 1 for black.
struct BitImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> dots;
  bool At(int x, int y) const { return dots[static_cast<std::size_t>(y) * width + x] != 0; }
  std::size_t CountDots() const;
};

// The bands stacked from the top (24 or 8 rows each, at their ESC $
// position), with a white margin all round (scanners want a quiet zone).
BitImage RasteriseBands(const std::vector<EscPosBand>& bands, int margin = 16);
// An interleaved 2 of 5 bar code drawn as the printer would (narrow = module
// width dots, wide = 3 narrow, the GS h height), with a margin; empty for
// other systems or digits that do not pair up.
BitImage RenderBarcode(const EscPosBarcode& barcode, int margin = 20);
// Each dot scaled to a square of `factor` pixels.
BitImage Scale(const BitImage& image, int factor);

// Writes a binary PBM (P4) file; false when it cannot be written.
bool WritePbm(const BitImage& image, const std::filesystem::path& file);
// Runs zbarimg on the file: its first "TYPE:data" line ("QR-Code:hello",
// "I2/5:00012345"), or nullopt when it found no code or cannot run.
std::optional<std::string> ZbarDecode(const std::filesystem::path& file);

}  // namespace testsupport
