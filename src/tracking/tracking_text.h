#ifndef VELM_TRACKING_TRACKING_TEXT_H_
#define VELM_TRACKING_TRACKING_TEXT_H_

#include <string>
#include <string_view>

namespace velm {

// The text encoding of tracking URL values: ASCII letters, digits, "-", "." and "_" stay;
// every other UTF-16 unit of the text becomes "%" and four lower-case hexadecimal digits
// ("%%%04x"), so "ä b" gives "%00e4%0020b". `utf8` is converted to UTF-16 first.
std::string EncodeTrackingText(std::string_view utf8);

}  // namespace velm

#endif  // VELM_TRACKING_TRACKING_TEXT_H_
