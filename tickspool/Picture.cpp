// PLACEHOLDER: replaced by the picture loader and conversion.
#include "tickspool/Picture.h"
namespace tickspool {
std::optional<RgbImage> LoadPicture(const std::wstring&) { return std::nullopt; }
DotImage ConvertToDots(const RgbImage&) { return {}; }
}  // namespace tickspool
