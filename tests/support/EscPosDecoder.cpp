/*
 * Walks a receipt printer's byte stream once, gathering text until a command or line feed closes
 * it, and files commands, text runs, lines, bands and bar codes with the modes in force at that
 * point. DecodeEscPos hands the stream to a Decoder, whose Run loop passes prefix bytes to
 * Command; Command works out the length, stores the arguments and lets Apply update the modes for
 * later output. The drawing functions then turn decoded bands and bar codes into 1-bit images,
 * which can be enlarged, saved as PBM and read back by zbarimg. Those steps pass plain values and
 * a file path, so each can be used alone.
 */
#include "tests/support/EscPosDecoder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>

#include "platform/Text.h"

// Handed to posix_spawnp so that zbarimg runs with the test process's environment.
extern char** environ;

namespace testsupport {

namespace {

constexpr std::uint8_t ESC = 0x1B, GS = 0x1D, FS = 0x1C, DLE = 0x10;

std::string Hex(std::uint8_t b) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", b);
  return s;
}

// Builds the name that Count compares: a printable second byte stands as itself ("ESC a"), a space
// becomes "ESC SP", and other bytes are shown in hex ("ESC 0x07"). For GS ( the function letter is
// appended later, in Command.
std::string CommandName(std::uint8_t prefix, std::uint8_t c) {
  std::string p = prefix == ESC ? "ESC" : prefix == GS ? "GS" : prefix == FS ? "FS" : "DLE";
  if (prefix == DLE) {
    switch (c) {
      case 0x04: return "DLE EOT";
      case 0x05: return "DLE ENQ";
      case 0x14: return "DLE DC4";
    }
  }
  if (c > 0x20 && c < 0x7F) return p + " " + static_cast<char>(c);
  if (c == 0x20) return p + " SP";
  return p + " " + Hex(c);
}

// Fixed argument counts of the commands without data; -1 for unknown.
int FixedArgs(std::uint8_t prefix, std::uint8_t c) {
  // These counts decide how far the cursor moves, so a wrong one makes argument bytes read as text
  // or text as arguments. Commands whose length depends on their own bytes (ESC *, ESC D, GS k, GS
  // V, GS v, GS parenthesis) are absent because Command handles them before looking here.
  static const std::map<std::uint8_t, int> esc = {
      {'@', 0}, {'!', 1}, {'$', 2}, {'-', 1}, {'2', 0}, {'3', 1}, {'a', 1}, {'E', 1}, {'G', 1}, {'M', 1},
      {'R', 1}, {'S', 0}, {'L', 0}, {'t', 1}, {'r', 1}, {'J', 1}, {'d', 1}, {'e', 1}, {'p', 3}, {'B', 2},
      {'V', 1}, {'{', 1}, {' ', 1}, {'c', 2}, {'U', 1}, {'T', 1}, {'\\', 2}, {'%', 1}, {'=', 1}, {'i', 0},
      {'m', 0}, {'K', 1}, {'C', 1}};
  static const std::map<std::uint8_t, int> gs = {{'!', 1}, {'B', 1}, {'b', 1}, {'h', 1}, {'w', 1}, {'H', 1},
                                                  {'f', 1}, {'L', 2}, {'W', 2}, {'a', 1}, {'r', 1}, {'I', 1},
                                                  {'P', 2}, {'$', 2}, {'/', 1}, {'\\', 2}, {'^', 3}};
  static const std::map<std::uint8_t, int> fs = {{'!', 1}, {'&', 0}, {'.', 0}, {'-', 1},
                                                  {'C', 1}, {'S', 2}, {'W', 1}, {'p', 2}};
  static const std::map<std::uint8_t, int> dle = {{0x04, 1}, {0x05, 1}, {0x14, 3}};
  const auto& table = prefix == ESC ? esc : prefix == GS ? gs : prefix == FS ? fs : dle;
  auto it = table.find(c);
  return it == table.end() ? -1 : it->second;
}

// Some commands accept a number either raw or as its ASCII digit: 1 and '1' (49) both give 1.
// Values outside '0' to '9' come back unchanged.
int AsciiDigitArg(int n) { return n >= '0' && n <= '9' ? n - '0' : n; }

// Holds the cursor i_, the pending text bytes, the line being built and the printer state. It
// serves one Run, which moves the result out, and it only views the input, so the bytes must
// outlive it.
class Decoder {
 public:
  Decoder(std::string_view bytes, int codePage) : b_(bytes), codePage_(codePage == 0 ? 936 : codePage) {}

  EscPosDecoded Run() {
    while (i_ < b_.size()) {
      const std::uint8_t c = U(i_);
      // Testing single bytes is enough for GBK text: the second byte of a two-byte character
      // starts at 0x40, so it cannot look like a prefix or a line feed.
      if (c == ESC || c == GS || c == FS || c == DLE) {
        if (!Command()) break;
      } else if (c == 0x0A) {
        ++i_;
        NewLine();
      } else if (c == 0x0D) {
        ++i_;
      } else if (c == 0x09 || c >= 0x20) {
        // Bytes are gathered raw and converted together in Flush; converting them one at a time
        // would split two-byte characters.
        text_ += static_cast<char>(c);
        ++i_;
      } else {
        // Text before the stray byte becomes a run of its own, and the problem is noted before the
        // cursor moves so that its offset names this byte.
        Flush();
        Problem("control byte " + Hex(c));
        ++i_;
      }
    }
    Flush();
    // Text after the last line feed still counts as a line; a trailing picture or nothing at all
    // adds none.
    if (lineHasText_) out_.lines.push_back(line_);
    return std::move(out_);
  }

 private:
  // char may be signed, so without the cast bytes from 0x80 up would turn into negative arguments
  // and lengths.
  std::uint8_t U(std::size_t k) const { return static_cast<std::uint8_t>(b_[k]); }
  // True when k bytes, counted from the cursor, are present; k includes the prefix and command
  // bytes.
  bool Have(std::size_t k) const { return i_ + k <= b_.size(); }
  void Problem(const std::string& what) { out_.problems.push_back(what + " at offset " + std::to_string(i_)); }

  // Turns the pending bytes into a run with the current modes and position. It has to run before
  // either changes, which is why Command and NewLine call it first. With no pending bytes it does
  // nothing, so back-to-back commands leave no empty runs.
  void Flush() {
    if (text_.empty()) return;
    EscPosTextRun run;
    run.bytes = text_;
    if (!text::FromCodePage(text_, codePage_, run.text)) {
      Problem("unknown code page " + std::to_string(codePage_));
      run.text = text::FromUtf8(text_);
    }
    run.mode = mode_;
    run.position = position_;
    // The current line has not been pushed yet, so the present size is the index it will get.
    run.line = out_.lines.size();
    line_ += run.text;
    lineHasText_ = true;
    out_.runs.push_back(std::move(run));
    text_.clear();
  }

  void NewLine() {
    Flush();
    // A line feed on its own gives an empty line, and text beside a picture is kept; only a line
    // with graphics and no text is left out.
    if (lineHasText_ || !lineHasGraphics_) out_.lines.push_back(line_);
    line_.clear();
    lineHasText_ = lineHasGraphics_ = false;
    // The ESC $ position lasts for one line, while mode_ carries over to the next.
    position_ = -1;
  }

  // Decodes the command at i_; false when the stream ends inside it.
  bool Command() {
    Flush();
    const std::size_t start = i_;
    if (!Have(2)) {
      Problem("command cut short");
      return false;
    }
    const std::uint8_t prefix = U(i_), c = U(i_ + 1);
    EscPosCommand cmd;
    cmd.offset = start;
    cmd.name = CommandName(prefix, c);
    // Reads `count` bytes after the two-byte command into args and moves the cursor past them.
    // When they are not all there it changes nothing and returns false.
    auto fixed = [&](int count) {
      if (!Have(2 + count)) return false;
      for (int k = 0; k < count; ++k) cmd.args.push_back(U(i_ + 2 + k));
      i_ += 2 + count;
      return true;
    };

    bool complete = true;
    if (prefix == ESC && c == '*') {
      if (!fixed(3)) {
        complete = false;
      } else {
        const int m = cmd.args[0];
        // Low byte first: arguments 33, 128, 1 mean 128 + 256 = 384 columns, and at three bytes a
        // column 1152 data bytes follow.
        const std::size_t columns = cmd.args[1] + 256u * cmd.args[2];
        const std::size_t length = (m == 32 || m == 33) ? 3 * columns : columns;
        if (i_ + length > b_.size()) {
          complete = false;
        } else {
          cmd.data.assign(b_.substr(i_, length));
          i_ += length;
          EscPosBand band;
          band.offset = start;
          band.mode = m;
          band.width = static_cast<int>(columns);
          // No ESC $ on this line (-1) means the band starts at the left edge, so it is stored as
          // 0.
          band.position = position_ < 0 ? 0 : position_;
          band.data = cmd.data;
          out_.bands.push_back(std::move(band));
          lineHasGraphics_ = true;
        }
      }
    } else if (prefix == GS && c == 'k') {
      if (!Have(3)) {
        complete = false;
      } else {
        const int m = U(i_ + 2);
        cmd.args.push_back(m);
        std::size_t length = 0, skip = 3;
        // Systems 0 to 6 end their data with a NUL, which is stepped over but not stored; higher
        // ones put a length byte before the data.
        if (m <= 6) {
          std::size_t end = b_.find('\0', i_ + 3);
          if (end == std::string_view::npos) {
            complete = false;
          } else {
            length = end - (i_ + 3);
            cmd.data.assign(b_.substr(i_ + 3, length));
            i_ = end + 1;
          }
        } else {
          if (!Have(4)) {
            complete = false;
          } else {
            length = U(i_ + 3);
            skip = 4;
            if (!Have(skip + length)) {
              complete = false;
            } else {
              cmd.data.assign(b_.substr(i_ + skip, length));
              i_ += skip + length;
            }
          }
        }
        if (complete) {
          EscPosBarcode code;
          code.offset = start;
          code.system = m;
          code.data = cmd.data;
          // Height and module width are copied now, so a later GS h or GS w affects only the bar
          // codes after it.
          code.height = barcodeHeight_;
          code.moduleWidth = barcodeModule_;
          code.position = position_ < 0 ? 0 : position_;
          out_.barcodes.push_back(std::move(code));
          lineHasGraphics_ = true;
        }
      }
    } else if (prefix == GS && c == 'V') {
      if (!Have(3)) {
        complete = false;
      } else {
        // From 65 up the cut mode is followed by a feed amount: m = 66 takes two arguments, m = 0
        // or 48 just one.
        complete = fixed(U(i_ + 2) >= 65 ? 2 : 1);
      }
    } else if (prefix == GS && c == 'v') {
      // GS v 0 m xL xH yL yH: x bytes by y rows
      if (!fixed(6)) {
        complete = false;
      } else {
        // args[0] is the '0' after GS v, and args[1] is m. With 48 bytes across and 24 rows, 1152
        // bytes follow. The size_t factor keeps the product of two 16-bit numbers from overflowing
        // where size_t has 64 bits.
        const std::size_t length = (cmd.args[2] + 256u * cmd.args[3]) * std::size_t(cmd.args[4] + 256u * cmd.args[5]);
        if (i_ + length > b_.size()) {
          complete = false;
        } else {
          cmd.data.assign(b_.substr(i_, length));
          i_ += length;
          // The raster stays in the command's data and makes no band, but it does mark the line as
          // holding graphics.
          lineHasGraphics_ = true;
        }
      }
    } else if (prefix == GS && c == '(') {
      // GS ( fn pL pH data
      if (!Have(5)) {
        complete = false;
      } else {
        const std::size_t length = U(i_ + 3) + 256u * U(i_ + 4);
        cmd.name += " ";
        cmd.name += static_cast<char>(U(i_ + 2));
        if (!Have(5 + length)) {
          complete = false;
        } else {
          // args keeps just the two length bytes; everything they count goes into data. A length
          // of 3, 0 makes the command eight bytes long.
          cmd.args = {U(i_ + 3), U(i_ + 4)};
          cmd.data.assign(b_.substr(i_ + 5, length));
          i_ += 5 + length;
        }
      }
    } else if (prefix == ESC && c == 'D') {
      // The tab stops run up to a NUL, so their number is known only once it is found; the NUL is
      // not kept as an argument.
      std::size_t end = b_.find('\0', i_ + 2);
      if (end == std::string_view::npos) {
        complete = false;
      } else {
        for (std::size_t k = i_ + 2; k < end; ++k) cmd.args.push_back(U(k));
        i_ = end + 1;
      }
    } else {
      const int count = FixedArgs(prefix, c);
      if (count < 0) {
        Problem("unknown command " + cmd.name);
        ++i_;  // go on after its first byte
        // Returning true keeps Run going. The command is not recorded, and its second byte is
        // decoded afresh, as text if it is printable.
        return true;
      }
      complete = fixed(count);
    }

    if (!complete) {
      Problem(cmd.name + " cut short");
      // With its length unmet, nothing after this command can be placed, so the rest of the stream
      // is given up and the command is not recorded.
      i_ = b_.size();
      return false;
    }
    // Must come before the move below, which empties cmd.args.
    Apply(prefix, c, cmd.args);
    out_.commands.push_back(std::move(cmd));
    return true;
  }

  // Carries a command's effect into the state that later runs, bands and bar codes copy. It
  // indexes the arguments unchecked, so FixedArgs must give each command handled here at least as
  // many as are read.
  void Apply(std::uint8_t prefix, std::uint8_t c, const std::vector<int>& a) {
    if (prefix == ESC) {
      switch (c) {
        // Returns to the same values the members start with. The line being built is kept, since
        // only a line feed ends it.
        case '@': mode_ = EscPosMode{}; position_ = -1; barcodeHeight_ = 162; barcodeModule_ = 3; break;
        case '!':
          // One byte sets all four modes, so a clear bit switches its mode off: 0x30 gives double
          // height and width and ends bold and underline.
          mode_.bold = a[0] & 0x08;
          mode_.doubleHeight = a[0] & 0x10;
          mode_.doubleWidth = a[0] & 0x20;
          mode_.underline = (a[0] & 0x80) ? 1 : 0;
          break;
        case '$': position_ = a[0] + 256 * a[1]; break;
        case '-': mode_.underline = AsciiDigitArg(a[0]) & 3; break;
        case 'E': mode_.bold = a[0] & 1; break;
        case 'a': mode_.align = AsciiDigitArg(a[0]); break;
        case '3': mode_.lineSpacing = a[0]; break;
        case '2': mode_.lineSpacing = -1; break;
      }
    } else if (prefix == GS) {
      switch (c) {
        case '!':
          // The high half of the byte is the extra width and the low half the extra height: 0x11
          // doubles both, 0x01 the height alone. Larger factors also read as double.
          mode_.doubleWidth = ((a[0] >> 4) & 7) > 0;
          mode_.doubleHeight = (a[0] & 7) > 0;
          break;
        case 'h': barcodeHeight_ = a[0]; break;
        case 'w': barcodeModule_ = a[0]; break;
      }
    } else if (prefix == FS && c == '!') {
      mode_.kanjiDoubleWidth = a[0] & 0x04;
      mode_.kanjiDoubleHeight = a[0] & 0x08;
    }
  }

  std::string_view b_;
  int codePage_;
  std::size_t i_ = 0;
  EscPosDecoded out_;
  EscPosMode mode_;
  int position_ = -1;
  int barcodeHeight_ = 162;
  int barcodeModule_ = 3;
  std::string text_;
  std::wstring line_;
  bool lineHasText_ = false;
  bool lineHasGraphics_ = false;
};

// Interleaved 2 of 5: n narrow, w wide, for the digits 0-9.
const char* const kI25[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                              "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};

}  // namespace

// Data runs column by column, top byte first. In mode 33 the dot at x = 2, y = 10 is in byte 2 * 3
// + 1 = 7, at bit 7 - 2 = 5. Positions outside the band, or past the end of its data, read as
// white.
bool EscPosBand::Dot(int x, int y) const {
  const int bytesPerColumn = mode >= 32 ? 3 : 1;
  const std::size_t k = static_cast<std::size_t>(x) * bytesPerColumn + y / 8;
  if (x < 0 || y < 0 || y >= Rows() || k >= data.size()) return false;
  return (static_cast<std::uint8_t>(data[k]) >> (7 - y % 8)) & 1;
}

// The whole name must match: "GS (" does not count "GS ( k".
std::size_t EscPosDecoded::Count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(commands.begin(), commands.end(), [&](const EscPosCommand& c) { return c.name == name; }));
}

std::wstring EscPosDecoded::Text() const {
  std::wstring s;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k) s += L'\n';
    s += lines[k];
  }
  return s;
}

// Searches run by run, so a phrase with a command in its middle is not found. The pointer leads
// into `runs` and lasts only as long as that vector is left alone.
const EscPosTextRun* EscPosDecoded::FindRun(std::wstring_view part) const {
  for (const EscPosTextRun& r : runs) {
    if (r.text.find(part) != std::wstring::npos) return &r;
  }
  return nullptr;
}

EscPosDecoded DecodeEscPos(std::string_view bytes, int codePage) { return Decoder(bytes, codePage).Run(); }

std::size_t BitImage::CountDots() const {
  return static_cast<std::size_t>(std::count(dots.begin(), dots.end(), std::uint8_t{1}));
}

// A first pass finds the size, a second draws. Two 24-row bands 384 wide at position 0 with margin
// 16 give 416 by 80. Bands are set directly under each other whatever the line spacing was;
// without any, the image stays 0 by 0.
BitImage RasteriseBands(const std::vector<EscPosBand>& bands, int margin) {
  BitImage image;
  int width = 0, height = 0;
  for (const EscPosBand& b : bands) {
    width = std::max(width, b.position + b.width);
    height += b.Rows();
  }
  if (width == 0 || height == 0) return image;
  image.width = width + 2 * margin;
  image.height = height + 2 * margin;
  image.dots.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  int top = margin;
  for (const EscPosBand& b : bands) {
    for (int x = 0; x < b.width; ++x) {
      for (int y = 0; y < b.Rows(); ++y) {
        if (b.Dot(x, y)) image.dots[static_cast<std::size_t>(top + y) * image.width + margin + b.position + x] = 1;
      }
    }
    top += b.Rows();
  }
  return image;
}

BitImage RenderBarcode(const EscPosBarcode& barcode, int margin) {
  BitImage image;
  // Each pair of digits shares one group of bars and spaces, so an odd count cannot be drawn.
  if ((barcode.system != 5 && barcode.system != 70) || barcode.data.empty() || barcode.data.size() % 2 != 0) {
    return image;
  }
  for (char c : barcode.data) {
    if (c < '0' || c > '9') return image;
  }
  const int narrow = std::max(1, barcode.moduleWidth);
  const int wide = 3 * narrow;
  // Elements: start nnnn, pairs (bars of the first digit, spaces of the second), stop wnn.
  std::string elements = "nnnn";
  for (std::size_t k = 0; k < barcode.data.size(); k += 2) {
    // The two digits are interleaved: "12" takes bars wnnnw and spaces nwnnw, giving wnnwnnnnww.
    const char* bars = kI25[barcode.data[k] - '0'];
    const char* spaces = kI25[barcode.data[k + 1] - '0'];
    for (int e = 0; e < 5; ++e) {
      elements += bars[e];
      elements += spaces[e];
    }
  }
  elements += "wnn";
  int total = 0;
  // For "12" with module width 2 (wide 6): start 8, pair 4 * 6 + 6 * 2 = 36, stop 10, so 54 dots
  // before margins.
  for (char e : elements) total += e == 'w' ? wide : narrow;
  const int height = std::max(1, barcode.height);
  image.width = total + 2 * margin;
  image.height = height + 2 * margin;
  image.dots.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  int x = margin;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const int w = elements[k] == 'w' ? wide : narrow;
    // Start, pairs and stop make an odd number of elements, so the symbol both begins and ends
    // with a bar.
    if (k % 2 == 0) {  // bars on even elements
      for (int y = margin; y < margin + height; ++y)
        for (int dx = 0; dx < w; ++dx) image.dots[static_cast<std::size_t>(y) * image.width + x + dx] = 1;
    }
    x += w;
  }
  return image;
}

BitImage Scale(const BitImage& image, int factor) {
  BitImage out;
  // A factor below 1 or an empty image gives back an unchanged copy.
  if (factor < 1 || image.width == 0) return image;
  out.width = image.width * factor;
  out.height = image.height * factor;
  out.dots.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.dots[static_cast<std::size_t>(y) * out.width + x] = image.At(x / factor, y / factor) ? 1 : 0;
  return out;
}

bool WritePbm(const BitImage& image, const std::filesystem::path& file) {
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f << "P4\n" << image.width << " " << image.height << "\n";
  // Each PBM row fills whole bytes, leftmost dot in the top bit: a 10-dot row takes two bytes, and
  // x = 9 sets 0x40 in the second. A 1 is black there too, so dots need no inverting.
  const int rowBytes = (image.width + 7) / 8;
  std::string row(static_cast<std::size_t>(rowBytes), '\0');
  for (int y = 0; y < image.height; ++y) {
    // The buffer is reused and dots are only ORed in, so the previous row would show through
    // without this.
    std::fill(row.begin(), row.end(), '\0');
    for (int x = 0; x < image.width; ++x) {
      if (image.At(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    f.write(row.data(), rowBytes);
  }
  // Flushing here lets a late write error, such as a full disk, reach the return value.
  return static_cast<bool>(f.flush());
}

std::optional<std::string> ZbarDecode(const std::filesystem::path& file) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of zbarimg, apart from the copy that dup2 makes as its
  // standard output.
  if (::pipe2(pipeFds, O_CLOEXEC) < 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string path = file.string();
  std::string arg0 = "zbarimg", arg1 = "-q";
  char* argv[] = {arg0.data(), arg1.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "zbarimg", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // posix_spawnp returns an error number and not -1; with no child started, only the read end is
  // left to clean up.
  if (rc != 0) {
    ::close(pipeFds[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    // Reads to end of file, which can arrive because the parent has already closed its own write
    // end. Draining the pipe before waitpid keeps the child from blocking on a full one.
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  // Collects the child so it does not stay a zombie, retrying when a signal interrupts. The result
  // is judged by the output, not the exit status.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Without a newline `end` is npos and substr takes the whole output.
  const std::size_t end = output.find('\n');
  std::string first = output.substr(0, end);
  if (first.empty()) return std::nullopt;
  return first;
}

}  // namespace testsupport
