// PLACEHOLDER: replaced by the bar code and QR code makers.
#include "tickspool/Barcode.h"
namespace tickspool {
const char* I2of5PairPattern(int) { return ""; }
void CI2of5::Measure(const std::string&, int, int, double, double, double, int, int) {}
void CI2of5::Draw(const std::function<void(int, int, int, int)>&) {}
void CI2of5::DrawElements(const char*, const std::function<void(int, int, int, int)>&) {}
std::optional<RgbImage> MakeQrImage(const std::string&) { return std::nullopt; }
int WriteQrBmp(const std::string&, const std::string&) { return 0; }
}  // namespace tickspool
