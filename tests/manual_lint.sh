#!/bin/sh
# The manual page read by both formatters that show it: groff with every warning on, and
# mandoc's linter at warnings and worse. Anything either says is a fault of the page (a text
# line taken for a macro, a date mandoc cannot read, ...), and so is a formatter that fails.
# Exits 77, which the test takes for skipped, when either tool is missing.
#
#   tests/manual_lint.sh PAGE
set -u

if [ $# -ne 1 ]; then
    echo "usage: manual_lint.sh PAGE" >&2
    exit 2
fi
page=$1

for tool in groff mandoc; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "manual_lint: $tool is missing (tools/setup installs it): the page is not checked"
        exit 77
    fi
done
if [ ! -r "$page" ]; then
    echo "manual_lint: $page cannot be read" >&2
    exit 1
fi

failed=0
said=$(groff -man -ww -z "$page" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$said" ]; then
    echo "manual_lint: groff -man -ww -z $page (status $status):"
    printf '%s\n' "$said"
    failed=1
fi
said=$(mandoc -T lint -W warning "$page" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$said" ]; then
    echo "manual_lint: mandoc -T lint -W warning $page (status $status):"
    printf '%s\n' "$said"
    failed=1
fi
if [ $failed -eq 0 ]; then
    echo "manual_lint: $page is clean for groff and mandoc"
fi
exit $failed
