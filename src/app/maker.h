// The maker's web site and support address.  The site is the update check's
// default (a build may set its own with -DVELK_UPDATE_URL_DEFAULT="http://...");
// the support address is "support@" at that site's domain.  Both are fixed
// when the program is built, so that the crash report can use them from its
// signal handler.
#pragma once

#include <array>
#include <string_view>

#ifndef VELK_UPDATE_URL_DEFAULT
#define VELK_UPDATE_URL_DEFAULT "http://www.velk-instruments.example"
#endif

inline constexpr std::string_view kMakerName = "Vantorix";
inline constexpr std::string_view kMakerSiteUrl = VELK_UPDATE_URL_DEFAULT;

// The host of a web address: without its scheme, port and path.
constexpr std::string_view SiteHost(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  return url.substr(0, url.find_first_of(":/"));
}

constexpr std::size_t kSupportAddressRoom = 128;

// "support@" and the domain of a web address (its host without "www."),
// NUL-terminated.
constexpr std::array<char, kSupportAddressRoom> SupportAddressFor(std::string_view url) {
  std::string_view domain = SiteHost(url);
  if (domain.substr(0, 4) == "www.") {
    domain.remove_prefix(4);
  }
  std::array<char, kSupportAddressRoom> out{};
  std::size_t n = 0;
  for (char c : std::string_view("support@")) out[n++] = c;
  for (char c : domain) {
    if (n + 1 < kSupportAddressRoom) out[n++] = c;
  }
  return out;
}

inline constexpr std::string_view kMakerSiteHost = SiteHost(kMakerSiteUrl);
inline constexpr std::array<char, kSupportAddressRoom> kMakerSupportAddress = SupportAddressFor(kMakerSiteUrl);
inline constexpr const char* kMakerSupportEmail = kMakerSupportAddress.data();
