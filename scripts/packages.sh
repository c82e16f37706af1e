# Installs Debian packages for the scripts beside it (sourced, not run). Another
# apt or dpkg run that holds the package manager's locks is waited for, up to ten
# minutes, rather than taken for a failure.
#
#   install_packages PKG...
#
# installs those not yet installed. It returns 77 when one of them has no install
# candidate at all in this machine's apt sources (unknown, or "Candidate: (none)"),
# naming them on stderr; any other failure returns 1.

apt_lock_timeout=600
apt_lock_retry=2
apt_sudo=""
[ "$(id -u)" -eq 0 ] || apt_sudo="sudo"

missing_packages() {
    local p
    for p in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
            echo "$p"
        fi
    done
}

# DPkg::Lock::Timeout covers dpkg's locks only: `apt-get update` gives up at once
# when another run holds the package lists, so it is tried again.
apt_update() {
    local deadline=$((SECONDS + apt_lock_timeout)) output
    while true; do
        if output="$($apt_sudo apt-get -qq -o DPkg::Lock::Timeout=$apt_lock_timeout update 2>&1)"; then
            [ -z "$output" ] || echo "$output" >&2
            return 0
        fi
        if [[ "$output" != *"Could not get lock"* ]] || [ "$SECONDS" -ge "$deadline" ]; then
            echo "$output" >&2
            return 1
        fi
        sleep "$apt_lock_retry"
    done
}

# The packages, of those given, that apt could not install from any source.
packages_without_candidate() {
    local p policy
    for p in "$@"; do
        policy="$(apt-cache policy "$p" 2>/dev/null)"
        if [[ "$policy" != *"Candidate:"* || "$policy" == *"Candidate: (none)"* ]]; then
            echo "$p"
        fi
    done
}

install_packages() {
    local missing unavailable
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -gt 0 ] || return 0

    echo "Installing: ${missing[*]}"
    if ! apt_update; then
        echo "apt-get update failed" >&2
        return 1
    fi
    mapfile -t unavailable < <(packages_without_candidate "${missing[@]}")
    if [ ${#unavailable[@]} -gt 0 ]; then
        echo "No install candidate in this machine's apt sources for: ${unavailable[*]}" >&2
        return 77
    fi
    if ! $apt_sudo env DEBIAN_FRONTEND=noninteractive apt-get -qq -y --no-install-recommends \
            -o DPkg::Lock::Timeout=$apt_lock_timeout install "${missing[@]}"; then
        echo "apt-get install failed for: ${missing[*]}" >&2
        return 1
    fi
}
