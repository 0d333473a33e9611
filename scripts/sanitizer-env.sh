# The sanitizers' run-time options, shared by the sanitizer tests and the
# fuzzer (sourced, not run).
#
# Leaks: LeakSanitizer runs, with scripts/lsan.supp naming what Qt, fontconfig
# and the platform libraries keep until exit on purpose (caches, singletons,
# the font database). A leak that passes through our own code is reported.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# LeakSanitizer (Clang 14) takes the size of a thread's dynamic TLS block from
# the header glibc's malloc would have written before it; AddressSanitizer's
# allocator writes none, so the size it reads is garbage and the leak check at
# exit crashes ("Tracer caught signal 11"). The one library with such a block
# here is libjpeg-turbo, which the JPEG, TIFF and WebP plugins bring in with
# dlopen the first time a picture is read. Loaded at start, its TLS is static.
# awk reads to the end: leaving early would end ldconfig with SIGPIPE, and a
# caller under pipefail with it.
jpeg_library="$(/sbin/ldconfig -p 2>/dev/null | awk '$1 == "libjpeg.so.62" && !found { print $NF; found = 1 }')"
if [[ -n "$jpeg_library" ]]; then
  export LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$jpeg_library"
fi
