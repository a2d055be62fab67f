#!/usr/bin/env bash
# The library names no library at link time, and the only symbols it leaves
# for the process to resolve are host interface functions (ka*, kh*, kdf*)
# and functions of the C standard library.  Its exports are the entry points
# and tables of krt.h (krt*, krm*, krl*) and nothing else.
set -u
lib="$1"
header="$2"   # krt.h: every export must be declared there
status=0

needed=$(readelf -d "$lib" | grep '(NEEDED)')
if [ -n "$needed" ]; then
  echo "libkrt names libraries at link time:"
  echo "$needed"
  status=1
fi

# Functions of the C standard library (C99/C11 headers the library may use).
c_std='
abs labs llabs div ldiv atof atoi atol atoll strtod strtof strtold strtol strtoul strtoll strtoull
calloc malloc realloc free abort exit atexit qsort bsearch getenv
memchr memcmp memcpy memmove memset strcat strncat strchr strrchr strcmp strncmp strcoll strcpy strncpy
strcspn strspn strlen strpbrk strstr strtok strerror strxfrm
printf fprintf sprintf snprintf vprintf vfprintf vsprintf vsnprintf puts fputs putchar fputc fwrite fflush
fopen fclose fread fgets fgetc
isalnum isalpha isblank iscntrl isdigit isgraph islower isprint ispunct isspace isupper isxdigit tolower toupper
acos asin atan atan2 cos sin tan acosh asinh atanh cosh sinh tanh exp exp2 expm1 frexp ldexp log log10 log1p log2
logb modf scalbn cbrt fabs hypot pow sqrt erf erfc lgamma tgamma ceil floor nearbyint rint lrint llrint round
lround llround trunc fmod remainder remquo copysign nan nextafter fdim fmax fmin fma
'
undefined=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//')
for sym in $undefined; do
  case "$sym" in
    ka[A-Z]*|kh[A-Z]*|kdf[A-Z]*) continue ;;
  esac
  if ! grep -qw -- "$sym" <<<"$c_std"; then
    echo "undefined symbol outside the host interfaces and the C library: $sym"
    status=1
  fi
done

exported=$(nm -D --defined-only "$lib" | awk '{print $NF}')
for sym in $exported; do
  case "$sym" in
    krt[A-Z]*|krm[A-Z]*|krl[A-Z]*)
      grep -qw -- "$sym" "$header" || { echo "exported symbol not declared in krt.h: $sym"; status=1; } ;;
    *) echo "exported symbol outside the library's interface: $sym"; status=1 ;;
  esac
done

if [ "$status" -eq 0 ]; then
  echo "libkrt: no NEEDED entry; $(wc -w <<<"$undefined") undefined and $(wc -w <<<"$exported") exported symbols as allowed"
fi
exit "$status"
