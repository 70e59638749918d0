// WriteFileAtomic: the platform's atomic file with a log line on failure.
#include "app/resources/files.h"

#include "app/messages/messages.h"
#include "platform/files.h"

bool WriteFileAtomic(const std::string& path, std::string_view bytes) {
  plat::AtomicFile file(path);
  if (file.write(bytes) && file.commit()) {
    return true;
  }
  WriteLog("Cannot write '" + path + "': " + file.errorText());
  return false;
}
