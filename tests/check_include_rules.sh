#!/usr/bin/env bash
# Fails when code outside src/platform includes Qt, libftdi, libusb, termios,
# SDL, libcurl, signal or socket headers: those belong to the platform layer
# only.
set -u
root=${1:-.}
bad=$(grep -rnE '#\s*include\s*[<"](Q[A-Za-z]+|qt[a-z]*/|ftdi\.h|libusb|termios\.h|SDL|curl/|signal\.h|csignal|pty\.h|sys/ioctl\.h|sys/socket\.h|netinet/|arpa/inet\.h|netdb\.h|poll\.h|sys/poll\.h|sys/un\.h)' \
        "$root/src" --include='*.cpp' --include='*.h' | grep -v "^$root/src/platform/" || true)
if [ -n "$bad" ]; then
  echo "platform headers included outside src/platform:"
  echo "$bad"
  exit 1
fi
echo "include rules hold"
