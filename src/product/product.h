#pragma once

// The product's name as shown with its edition word, and its version: the
// window titles, the Settings groups, the About dialog, the feedback mail and
// the network client's user agent all use these two. Character arrays, so
// they serve C interfaces and string views alike.

namespace product {

inline constexpr char NAME[] = "CartVale Beta";
inline constexpr char VERSION[] = "0.1.0-beta.8";

}  // namespace product
