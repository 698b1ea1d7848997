#!/usr/bin/env bash
# Checks that the plug-in's shared object holds one copy of JUCE: every member
# function of a JUCE class is defined once in it, and none of our own static
# libraries compiles JUCE code of its own (they use kestrune_juce's).
#
# usage: check-one-juce.sh <plug-in .so> [<static library>...]
set -euo pipefail

plugin="$1"
shift

# Code symbols of JUCE's classes, mangled (constructors and destructors have
# several mangled variants that demangle alike). Compiler clones (".isra",
# ".cold") and anything in an anonymous namespace are per translation unit.
juce_class_code() {
    local mangled demangled
    mangled="$(mktemp)"
    demangled="$(mktemp)"
    nm --defined-only "$@" \
        | awk '$2 ~ /^[tTW]$/ && $3 ~ /^_ZN?K?4juce/ && $3 !~ /\./ { print $2 "\t" $3 }' >"$mangled"
    cut -f2 "$mangled" | c++filt >"$demangled"
    paste "$mangled" "$demangled" \
        | awk -F'\t' '$3 !~ /anonymous namespace/ && $3 ~ /^juce::[A-Z][^(]*::/ { print $1 "\t" $2 }'
    rm -f "$mangled" "$demangled"
}

status=0

[ -f "$plugin" ] || { echo "FAIL: no such plug-in: $plugin"; exit 1; }

symbols="$(juce_class_code "$plugin")"
count="$(printf '%s\n' "$symbols" | grep -c . || true)"
if [ "$count" -lt 1000 ]; then
    echo "FAIL: only $count JUCE class symbols in $plugin; is JUCE linked in?"
    status=1
fi
duplicates="$(printf '%s\n' "$symbols" | cut -f2 | sort | uniq -d)"
if [ -n "$duplicates" ]; then
    echo "FAIL: JUCE class symbols defined more than once in $plugin:"
    printf '%s\n' "$duplicates" | head -20 | c++filt
    status=1
fi

# Inline functions of JUCE's headers legitimately appear as weak symbols in
# our objects; a strong definition means JUCE's sources were compiled there.
for library in "$@"; do
    if [ ! -f "$library" ]; then
        echo "FAIL: no such library: $library"
        status=1
        continue
    fi
    strong="$(juce_class_code "$library" | awk -F'\t' '$1 == "T" { print $2 }')"
    if [ -n "$strong" ]; then
        echo "FAIL: $library compiles JUCE code of its own, e.g.:"
        printf '%s\n' "$strong" | head -5 | c++filt
        status=1
    fi
done

[ "$status" -eq 0 ] && echo "one copy of JUCE: $count JUCE class symbols, each defined once"
exit "$status"
