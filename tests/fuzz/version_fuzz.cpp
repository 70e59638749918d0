// version.txt as the web site (or anything answering in its place) sends it.
#include <cmath>

#include "app/resources/text.h"
#include "app/resources/update_check.h"
#include "fuzz_support.h"

// Looks up a published version for each of two models in the same lines and, where it counts as
// newer than 21.012, checks the offer text built from it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::vector<std::string> lines = SplitTextLines(fuzz::asText(data, size));
  for (const char* model : {"JOT310", "ORM311B"}) {
    const float published = PublishedVersionFromLines(lines, model);
    fuzz::check(std::isfinite(published), "published version not finite");
    if (UpdateIsNewer(21.012f, published)) {
      const std::string offer = UpdateOfferText(21.012f, published);
      // The number was checked above; this searches the finished text for non-finite words.
      fuzz::check(offer.find("Infinity") == std::string::npos && offer.find("NaN") == std::string::npos,
                  "offer names no number");
    }
  }
  return 0;
}
