#!/bin/sh
# Prints PROGRAM --help with its usage joined into one line, for help2man, which reads a usage of
# several lines only as "or:" lines. Usage: one-line-usage.sh PROGRAM
"$1" --help | awk '
  /^Usage:/ { usage = $0; next }
  usage != "" && /^ +\[/ { sub(/^ +/, " "); usage = usage $0; next }
  usage != "" { print usage; usage = "" }
  { print }'
