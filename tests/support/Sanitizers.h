#pragma once
// Whether this test binary is built with AddressSanitizer. Its shadow memory
// and quarantine dwarf the memory figures some tests check, and its speed
// makes large inputs slow, so such tests measure less there.

namespace zdtest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

} // namespace zdtest
