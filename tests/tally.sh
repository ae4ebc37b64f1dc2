# Sourced by the scripts that check varnel against other programs: the PASS
# and FAIL lines and their count, and the packages a script installs.
started=$SECONDS
passed=0
failed=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
# Ends the script: the count, and exit status 1 on a failure; the scratch
# directory $work is removed when every check passed, kept otherwise.
finish() {
    echo "took $((SECONDS - started)) s"
    if [ "$failed" -eq 0 ]; then rm -rf "$work"; else echo "scratch files kept in $work"; fi
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

# install_missing PACKAGE...: installs the Debian packages named, if any.
install_missing() {
    [ $# -gt 0 ] || return 0
    echo "installing $*"
    local t=$SECONDS
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
    echo "installed in $((SECONDS - t)) s"
}
