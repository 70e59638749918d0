// The daily update check: asks the maker's web site for the newest published
// version of the running model and offers a newer one.  GUI thread.
#pragma once

#include <string>
#include <vector>

// The web site, without a trailing '/': the environment variable
// VELK_UPDATE_URL when set, otherwise the build's default.
std::string UpdateSiteUrl();

// The download page number of a model ("JOT310" -> 7460); 0 for none.
int UpdateDownloadId(const std::string& model);

// The published version in version.txt's lines: the last line containing
// `model` (exact case) gives it, from the six characters after its first
// "=" (a line without "=" from its start); 0 when no line matches.
float PublishedVersionFromLines(const std::vector<std::string>& lines, const std::string& model);

// True when `published` is newer than `running` after rounding to three
// decimals (running + 0.0005 < published).
bool UpdateIsNewer(float running, float published);

// The text of the "Info #0001" box.
std::string UpdateOfferText(float running, float published);

// The whole check: version.txt, zversion.txt, and the offer.  Silent when the
// site cannot be reached.
void CheckForUpdate();
